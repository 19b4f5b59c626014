#pragma once
// The document vault: PDFs filed as root / RFC / month of issue / one file
// per kind, named and placed by what the PDF says, never by the name it
// arrived with.
#include "app/domain.h"
#include "app/error.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace tessivo {

class MatchingService;
struct ResultadoEmparejamiento;

// The vault root cannot be prepared or written.
class ErrorBoveda : public ErrorTessivo {
public:
    using ErrorTessivo::ErrorTessivo;
};

// Configuration key holding the vault root.
inline constexpr const char* CLAVE_RUTA_BOVEDA = "boveda.ruta";

// "2026-07 JULIO": sorts chronologically.
QString etiqueta_mes(int anio, int mes);
inline QString etiqueta_mes(const QDate& fecha) { return etiqueta_mes(fecha.year(), fecha.month()); }

struct ArchivoOmitido {
    QString ruta;
    QString motivo;
};

struct ResultadoBoveda {
    int guardados = 0;                              // copied or moved into place
    int duplicados = 0;                             // identical content already in place
    QList<std::pair<QString, QString>> conflictos;  // (numbered path, reason)
    QList<ArchivoOmitido> omitidos;                 // not filed, with the reason
    QList<std::pair<QString, QString>> avisos;      // (file name, RFC mismatch warning)
    std::map<TipoDoc, int> por_tipo;                // filed PDFs by kind
    std::set<QString> rfcs;                         // RFCs that received a PDF
    int leidos = 0;                                 // PDFs reached before any stop
    bool cancelado = false;

    bool hubo_cambios() const { return guardados > 0; }
    // "12 documento(s) guardados, 3 ya estaban, 1 descartados, 9 RFC."
    QString resumen() const;
};

// RFC folder -> month folder -> sorted PDF file names.
using InventarioBoveda = std::map<QString, std::map<QString, QStringList>>;

class BovedaService {
public:
    // With a root the configuration is not consulted.
    explicit BovedaService(std::optional<QString> raiz = std::nullopt);
    virtual ~BovedaService() = default;

    // The root: the constructor's, else the stored one, else the preferred location.
    // Read once and remembered.
    QString ruta();
    // Creates the folder (with parents), stores it and uses it from now on.
    QString fijar_ruta(const QString& ruta);
    // The root, created if missing; the preferred location falls back to
    // "Documentos Fiscales" in the home folder.
    QString preparar();

    InventarioBoveda inventario();
    // "rfcs", "periodos", "documentos", "bytes".
    std::map<QString, qint64> estadisticas();
    // PDFs under the root not at RFC / month / file depth, sorted.
    QStringList sueltos();

    // Workers that read PDFs at once: 0 (the default) is one per processor,
    // 1 reads them one after the other. Filing keeps the order of the list.
    void fijar_hilos(int hilos) { m_hilos = hilos; }

    ResultadoBoveda importar(const QStringList& origenes, bool mover = false, bool recursivo = true,
                             const Progreso& progreso = {}, const Cancelado& cancelado = {});
    // Re-files every PDF under the root (moving) and removes the folders left empty.
    ResultadoBoveda reclasificar(const Progreso& progreso = {}, const Cancelado& cancelado = {});

    // Existing RFC folders (or their month folder for periodo) of the given RFCs.
    QStringList carpetas_de(const QStringList& rfcs, const std::optional<QDate>& periodo = std::nullopt);

    // The month folders of an RFC for months before `periodo`'s, newest
    // first. Only folders named as the vault names them ("2026-10 OCTUBRE").
    QStringList meses_anteriores(const QString& rfc, const QDate& periodo);

    // For each RFC (each once) and each kind of `tipos` that `resultado` has
    // no document for, the newest document of that kind from the RFC's months
    // before `periodo`'s: its own text must name that RFC and the kind, so a
    // file misplaced in the RFC's folder is never taken. Read through
    // `matching` (the parse cache), month by month, newest first, only until
    // every missing kind is found. What is taken becomes the RFC's document
    // of that kind, joins `todos` (and `leidos_de_cache` when it came from
    // the cache) and is noted in `de_meses_anteriores`. Returns how many were
    // taken. Progress counts RFCs; a cancel stops before the next RFC.
    int completar_con_meses_anteriores(ResultadoEmparejamiento& resultado, const QStringList& rfcs,
                                       const QDate& periodo, const std::vector<TipoDoc>& tipos,
                                       const MatchingService& matching, const Progreso& progreso = {},
                                       const Cancelado& cancelado = {});

    // Preferred location for this system: "C:\Documentos Fiscales" on Windows,
    // "Documentos Fiscales" in the home folder elsewhere.
    static QString ruta_predeterminada();
    // Where the preferred location falls back to when it cannot be created.
    static QString ruta_alternativa();

protected:
    // Seam for tests that need a preferred location that cannot be created.
    virtual QString ruta_preferida() const { return ruta_predeterminada(); }

private:
    ResultadoBoveda archivar(const QStringList& rutas, bool mover, const Progreso& progreso,
                             const Cancelado& cancelado);

    std::optional<QString> m_raiz;
    int m_hilos = 0;
};

}  // namespace tessivo
