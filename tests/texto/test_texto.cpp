/*
 * Table-driven checks of the text helpers: RFC normalization, validation and search in free text
 * and file names, date parsing and dates written out in words, accent removal, splitting of glued
 * words, cleanup of company names, and SHA-256 of files and bytes. The two local `o` overloads
 * print an empty optional as "<nada>", so each table compares plain strings.
 */
#include "app/texto/errores.h"
#include "app/texto/texto.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QTemporaryDir>

using namespace tessivo;

namespace {
QString o(const std::optional<QString>& v) { return v.value_or(QStringLiteral("<nada>")); }
// Dates print in ISO form, so expected values read as "2026-07-01".
QString o(const std::optional<QDate>& v) { return v ? v->toString(Qt::ISODate) : QStringLiteral("<nada>"); }
}  // namespace

TEST(TextoRfc, ValidacionYNormalizacion) {
    struct Caso {
        const char* entrada;
        const char* esperado;
    };
    // Normalization trims, uppercases and drops "-" and "." separators; as these cases show, a
    // leading "Ñ" is kept as a letter, the two generic-looking values are refused in either case,
    // and any length other than 12 or 13 characters is refused.
    const Caso casos[] = {
        {" orl-050505-7k2 ", "ORL0505057K2"},
        {"movl820314jt5", "MOVL820314JT5"},
        {"MOVL.820314.JT5", "MOVL820314JT5"},
        {"ÑAB010101AB1", "ÑAB010101AB1"},
        {"XAXX010101000", "<nada>"},
        {"xexx010101000", "<nada>"},
        {"ORL0505057K2X", "<nada>"},   // 3 letters, 6 digits and 4 more: no pattern fits
        {"MOVL820314JT56", "<nada>"},  // 14 characters
        {"&RL0505057K2", "<nada>"},    // a leading "&" has no word boundary before it
        {"ORL05057K2", "<nada>"},
        {"", "<nada>"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(o(normalizar_rfc(QString::fromUtf8(c.entrada))), QString::fromUtf8(c.esperado)) << c.entrada;
    EXPECT_FALSE(normalizar_rfc(std::optional<QString>()).has_value());
    // Validation tolerates spaces at the ends and lowercase but not a space inside, while
    // normalization removed hyphens and dots.
    EXPECT_TRUE(rfc_valido(QStringLiteral(" orl0505057k2 ")));
    EXPECT_FALSE(rfc_valido(QStringLiteral("ORL 0505057K2")));
}

TEST(TextoRfc, BusquedaEnTextoYNombres) {
    // The same RFC in another case is reported once, in order of first appearance.
    EXPECT_EQ(buscar_rfcs(QStringLiteral("RFC: ORL0505057K2 ... RFC: orl0505057k2 MOVL820314JT5")),
              (QStringList{QStringLiteral("ORL0505057K2"), QStringLiteral("MOVL820314JT5")}));
    // Glued to the word "RFC" there is no word boundary before it, so nothing is found.
    EXPECT_TRUE(buscar_rfcs(QStringLiteral("RFCORL0505057K2")).isEmpty());
    // The trailing "_" counts as a word character, so the second RFC has no boundary after it.
    EXPECT_TRUE(buscar_rfcs(QStringLiteral("XAXX010101000 ORL0505057K2_")).isEmpty());

    struct Caso {
        const char* nombre;
        const char* esperado;
    };
    // File names behave differently: the folder part is ignored, an "_" after the RFC does not
    // block it, the extension's case does not matter and a doubled extension still yields the RFC.
    const Caso casos[] = {
        {"2026-07 ORL0505057K2 opinion.pdf", "ORL0505057K2"},
        {"/tmp/x/movl820314jt5_csf.PDF", "MOVL820314JT5"},
        {"Constancia_INFONAVIT.pdf", "<nada>"},
        {"XAXX010101000.pdf", "<nada>"},
        {"ORL0505057K2.pdf.pdf", "ORL0505057K2"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(o(rfc_desde_nombre(QString::fromUtf8(c.nombre))), QString::fromUtf8(c.esperado)) << c.nombre;
}

TEST(TextoFechas, PatronesEnOrden) {
    struct Caso {
        const char* texto;
        const char* esperado;
    };
    // Patterns are tried in a fixed order. A candidate that is not a real date, such as month 13
    // or February 31, is passed over for the next match; "del" before the year and a misspelt
    // month match nothing, while "setiembre" counts as September.
    const Caso casos[] = {
        {"15 DE ENERO DE 2026", "2026-01-15"},
        {"15 de enero 2026", "2026-01-15"},
        {"01/07/2026", "2026-07-01"},
        {"01-07-2026", "2026-07-01"},
        {"2026/07/01", "2026-07-01"},
        {"2026-7/1", "2026-07-01"},
        {"Revisión practicada el día 12 de julio de 2026, a las 10:15", "2026-07-12"},
        {"2026-13-01 y 05/07/2026", "2026-07-05"},
        {"15 de setiembre de 2026", "2026-09-15"},
        {"3 de Diciembre del 2026", "<nada>"},
        {"1DEJULIODE2026", "<nada>"},
        {"31/02/2026", "<nada>"},
        {"12 de julyo de 2026", "<nada>"},
        {"", "<nada>"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(o(parsear_fecha(QString::fromUtf8(c.texto))), QString::fromUtf8(c.esperado)) << c.texto;
    EXPECT_EQ(fecha_en_letra(QDate(2026, 9, 9)), QStringLiteral("9 de septiembre de 2026"));
    EXPECT_EQ(fecha_en_letra(QDate(2026, 7, 1)), QStringLiteral("1 de julio de 2026"));
    // Month names are looked up by month number, 1 to 12, and the month table maps "SETIEMBRE" to
    // 9 as well as the usual spelling.
    EXPECT_EQ(MESES_NOMBRE.at(9), QStringLiteral("Septiembre"));
    EXPECT_EQ(MESES.at(QStringLiteral("SETIEMBRE")), 9);
}

TEST(TextoLimpieza, AcentosPegadoYRazonSocial) {
    // "ü" becomes "u" and "ñ"/"Ñ" become "n"/"N"; case is kept.
    EXPECT_EQ(quitar_acentos(QStringLiteral("ÁÉÍÓÚ üñÑ Situación")), QStringLiteral("AEIOU unN Situacion"));

    // Spaces go in at a lowercase-to-uppercase change and between letters and digits either way
    // ("Calle5", "12B"). All-caps text and changes involving accented letters stay as they are;
    // runs of spaces collapse, ends are trimmed and newlines survive.
    EXPECT_EQ(separar_pegado(QStringLiteral("DomicilioFiscal:Calle5")), QStringLiteral("Domicilio Fiscal:Calle 5"));
    EXPECT_EQ(separar_pegado(QStringLiteral("ORLESASADECV")), QStringLiteral("ORLESASADECV"));
    EXPECT_EQ(separar_pegado(QStringLiteral("  JuanCarlos   Pérez\nLópez 12B ")),
              QStringLiteral("Juan Carlos Pérez\nLópez 12 B"));
    EXPECT_EQ(separar_pegado(QStringLiteral("MéxicoÁreaúB")), QStringLiteral("MéxicoÁreaúB"));

    // Trailing spaces and punctuation go, text from "|" on is cut, a final period after letters is
    // kept and inner whitespace, newlines included, becomes one space; when nothing is left the
    // result is empty.
    EXPECT_EQ(o(limpiar_razon_social(QStringLiteral("  ORLESA SA DE CV ,  "))), QStringLiteral("ORLESA SA DE CV"));
    EXPECT_EQ(o(limpiar_razon_social(QStringLiteral("ORLESA SA DE CV. | folio 123"))),
              QStringLiteral("ORLESA SA DE CV."));
    EXPECT_EQ(o(limpiar_razon_social(QStringLiteral("ORLESA\n SA   DE CV"))), QStringLiteral("ORLESA SA DE CV"));
    EXPECT_FALSE(limpiar_razon_social(QStringLiteral("|")).has_value());
    EXPECT_FALSE(limpiar_razon_social(QStringLiteral(" .,;- ")).has_value());
}

TEST(TextoHash, Sha256EnBloques) {
    QTemporaryDir dir;
    const QString ruta = dir.filePath(QStringLiteral("a.bin"));
    QFile f(ruta);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("abc");
    f.close();
    const QString esperado = QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(hash_archivo(ruta), esperado);
    // A block size of 1 byte reads "abc" in three pieces and must still give the same digest.
    EXPECT_EQ(hash_archivo(ruta, 1), esperado);  // block boundaries change nothing
    EXPECT_EQ(hash_bytes("abc"), esperado);
    // A missing file throws ErrorLectura rather than returning an empty digest.
    EXPECT_THROW(hash_archivo(dir.filePath(QStringLiteral("no-existe.pdf"))), ErrorLectura);
}
