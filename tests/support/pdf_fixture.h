#pragma once
// Writes small real PDFs for tests and benchmarks (libharu, Helvetica,
// WinAnsi). Positions are in points from the page's top-left corner, so a
// fixture reads like the page it imitates.
#include "app/domain.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace tessivo::pruebas {

// Low level: text runs placed at exact positions, page by page.
class EscritorPdf {
public:
    EscritorPdf();
    ~EscritorPdf();
    EscritorPdf(const EscritorPdf&) = delete;
    EscritorPdf& operator=(const EscritorPdf&) = delete;

    // Starts a new page (Letter, 612 x 792 pt). A page left without runs has no text.
    EscritorPdf& pagina();
    // One run whose baseline starts at (x, y), y measured from the top.
    EscritorPdf& texto(double x, double y, const QString& texto, double tam = 10);
    // Runs drawn one right after the other on one baseline, each as its own
    // text operation and without any gap: they come out glued ("Denominación/RazónSocial:ORLESA").
    EscritorPdf& pegado(double x, double y, const QStringList& trozos, double tam = 10);
    // Several lines, one under another, starting at y with the given line spacing.
    EscritorPdf& lineas(double x, double y, const QStringList& lineas, double tam = 10, double interlineado = 14);
    // A filled grey rectangle (drawing, not text).
    EscritorPdf& rectangulo(double x, double y, double ancho, double alto);
    // Encrypts the file; a non-empty user password locks it for readers.
    EscritorPdf& contrasena(const QString& usuario, const QString& propietario);
    // Width of a run in points (Helvetica at tam).
    double ancho(const QString& texto, double tam = 10) const;
    // Writes the file; throws std::runtime_error on failure. Without any page, writes one empty page.
    void guardar(const QString& ruta);

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

// One page per entry, each a list of lines written top-down from the left margin.
void escribir_pdf_lineas(const QString& ruta, const QList<QStringList>& paginas);
// A "scanned" PDF: pages with drawings only, no text layer at all.
void escribir_pdf_sin_texto(const QString& ruta, int paginas = 1);

// Realistic documents of the four kinds. Extra pages (paginas > 1) carry filler prose.

enum class CadenaCsf {
    CON_HORA,    // ||2026/07/01 18:12:36|RFC|... on one line
    PARTIDA,     // same, wrapping onto the next line inside the title
    SOLO_FECHA,  // ||2024/08/08|RFC|... (certificates of 2024)
    NINGUNA,     // no seal chain: the date comes from the header
};

struct OpcionesCsf {
    QString razon_social = QStringLiteral("ORLESA SA DE CV");
    // Printed after the name on the last header line; the reader must drop it.
    QString lugar = QStringLiteral("SAN PEDRO GARZA GARCIA , NUEVO LEON");
    QString folio = QStringLiteral("19087732540");  // idCIF
    CadenaCsf cadena = CadenaCsf::CON_HORA;
    // Natural person: razon_social holds "Nombre(s)|PrimerApellido|SegundoApellido".
    bool persona_fisica = false;
    int paginas = 3;
    // False: the identification box came through as an image (a grey block),
    // as from a portal print: the titles and an empty "Lugar y Fecha de
    // Emisión" stay, but no idCIF, no place and date and no seal chain.
    bool recuadro = true;
    // Labels and section headings drawn word by word without gaps, so they
    // read glued ("Estatusenelpadrón:ACTIVO"); false draws them spaced.
    bool palabras_pegadas = true;
};
void escribir_csf(const QString& ruta, const QString& rfc, const QDate& fecha, const OpcionesCsf& o = {});

struct OpcionesOpinionSat {
    QString razon_social = QStringLiteral("ORLESA SOCIEDAD ANONIMA DE CAPITAL VARIABLE");
    QString folio = QStringLiteral("26NF0657372");
    Sentido sentido = Sentido::POSITIVO;  // POSITIVO, NEGATIVO or SIN_OPINION
    bool cadena = true;                   // seal chain ||RFC|folio|dd-mm-yyyy|P||
    int paginas = 3;
};
void escribir_opinion_sat(const QString& ruta, const QString& rfc, const QDate& fecha,
                          const OpcionesOpinionSat& o = {});

struct OpcionesOpinionImss {
    QString razon_social = QStringLiteral("ORLESA SA DE CV");
    QString folio = QStringLiteral("1720264471208");
    Sentido sentido = Sentido::POSITIVO;
    std::optional<QDate> vigencia;  // "vigencia hasta el ..."; the issue date when absent
    int trabajadores = 22;
    int paginas = 3;
};
void escribir_opinion_imss(const QString& ruta, const QString& rfc, const QDate& fecha,
                           const OpcionesOpinionImss& o = {});

struct OpcionesInfonavit {
    QString razon_social = QStringLiteral("ORLESA SA DE CV");
    QString folio = QStringLiteral("0004419057");  // "/year" is appended
    bool con_adeudo = false;
    int dias_vigencia = 30;
    int trabajadores = 22;
    int paginas = 3;
};
void escribir_infonavit(const QString& ruta, const QString& rfc, const QDate& fecha, const OpcionesInfonavit& o = {});

// Papers that name the institutions and the documents' titles without being
// one of them, as they turn up in a firm's download folder: a payroll receipt,
// a supplier checklist, a cover letter, a privacy notice, a contract clause, a
// bank statement and a request for the certificate.
struct Impostor {
    QString archivo;   // a file name that hints at no kind and holds no RFC
    QString menciona;  // "IMSS", "INFONAVIT", "la opinión 32-D" or "la constancia"
    QStringList lineas;
};
QList<Impostor> impostores(const QString& rfc);
// One page with the impostor's lines, written under `carpeta`; returns the path.
QString escribir_impostor(const QString& carpeta, const Impostor& i);

// Any of the four kinds with default options (DESCONOCIDO writes a letter no reader claims).
void escribir_documento(const QString& ruta, TipoDoc tipo, const QString& rfc, const QDate& fecha, int paginas = 3);

}  // namespace tessivo::pruebas
