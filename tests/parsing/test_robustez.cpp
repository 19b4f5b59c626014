// Damaged input of every kind gives a record with warnings: never a crash,
// an exception or a hang.
#include "app/parsing/clasificador.h"
#include "tests/support/pdf_fixture.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <thread>
#include <vector>

using namespace tessivo;
using namespace tessivo::pruebas;

namespace {

QByteArray leer(const QString& r) {
    QFile f(r);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

void escribir(const QString& r, const QByteArray& b) {
    QFile f(r);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(b);
}

}  // namespace

class Robustez : public ::testing::Test {
protected:
    QString ruta(const QString& n) const { return m_dir.filePath(n); }
    QTemporaryDir m_dir;
};

// The readable opinion file supplies the bytes for the damaged copies below. Every name ends in
// "_op" so the type can still be decided when nothing is readable.
TEST_F(Robustez, ArchivosMalos) {
    const QString buena = ruta(QStringLiteral("buena.pdf"));
    escribir_opinion_sat(buena, QStringLiteral("ORL0505057K2"), QDate(2026, 7, 1));
    const QByteArray pdf = leer(buena);
    ASSERT_FALSE(pdf.isEmpty());

    EscritorPdf cifrado;
    cifrado.texto(60, 60, QStringLiteral("Opinión del cumplimiento de obligaciones fiscales"));
    cifrado.contrasena(QStringLiteral("clave"), QStringLiteral("dueño"));
    cifrado.guardar(ruta(QStringLiteral("cifrado_op.pdf")));

    QByteArray paginas_falsas = pdf;
    // Only the page-tree count is inflated. ASSERT_NE proves the exact "/Count 3" text was found;
    // otherwise this case would just be the good file again.
    paginas_falsas.replace("/Count 3", "/Count 999999999");
    ASSERT_NE(paginas_falsas, pdf);

    escribir(ruta(QStringLiteral("vacio_op.pdf")), {});
    escribir(ruta(QStringLiteral("texto_op.pdf")), "Hola, esto es texto plano.\n");
    // Half the file cuts through its body, the first 20 bytes keep little more than the header,
    // and 4096 bytes of 0xff have no PDF structure at all.
    escribir(ruta(QStringLiteral("truncado_op.pdf")), pdf.left(pdf.size() / 2));
    escribir(ruta(QStringLiteral("cabecera_op.pdf")), pdf.left(20));
    escribir(ruta(QStringLiteral("paginas_op.pdf")), paginas_falsas);
    escribir(ruta(QStringLiteral("binario_op.pdf")), QByteArray(4096, '\xff'));

    for (const char* n : {"cifrado_op.pdf", "vacio_op.pdf", "texto_op.pdf", "truncado_op.pdf", "cabecera_op.pdf",
                          "paginas_op.pdf", "binario_op.pdf"}) {
        const QString r = ruta(QString::fromLatin1(n));
        DocumentoParseado d;
        ASSERT_NO_THROW(d = parsear_pdf(r)) << n;
        EXPECT_EQ(d.tipo, TipoDoc::OPINION_SAT) << n;  // text or, failing that, the "_op" name
        EXPECT_FALSE(d.avisos.isEmpty()) << n;
        // A SHA-256 hex digest is 64 characters, and every damaged file must get one, even the
        // empty one, so the hash does not depend on the PDF being readable.
        EXPECT_EQ(d.hash_sha256.size(), 64) << n;
    }
}

TEST_F(Robustez, BytesMutados) {
    const QString base = ruta(QStringLiteral("base.pdf"));
    escribir_csf(base, QStringLiteral("ORL0505057K2"), QDate(2026, 7, 1));
    const QByteArray pdf = leer(base);
    QRandomGenerator rng(20260701);  // fixed seed: failures are reproducible
    const QString r = ruta(QStringLiteral("mutado_csf.pdf"));
    for (int i = 0; i < 60; ++i) {
        QByteArray b = pdf;
        // One to eight edits per round (bounded(8) gives 0 to 7). Each edit picks a position
        // within the current size and overwrites one byte, removes up to 63 bytes, or inserts 1 to
        // 16 copies of one byte.
        const int cambios = 1 + int(rng.bounded(8));
        for (int k = 0; k < cambios; ++k) {
            const int pos = int(rng.bounded(b.size()));
            switch (rng.bounded(3)) {
            case 0: b[pos] = char(rng.bounded(256)); break;
            case 1: b.remove(pos, int(rng.bounded(64))); break;
            default: b.insert(pos, QByteArray(int(rng.bounded(16)) + 1, char(rng.bounded(256))));
            }
        }
        // The same path is rewritten every round, so the record's ruta must match it each time.
        escribir(r, b);
        DocumentoParseado d;
        ASSERT_NO_THROW(d = parsear_pdf(r)) << "mutación " << i;
        EXPECT_EQ(d.ruta, r);
        // A warning is required only when no page was read. A mutation that lands somewhere
        // harmless may still parse cleanly.
        if (d.paginas == 0) {
            EXPECT_FALSE(d.avisos.isEmpty()) << "mutación " << i;
        }
    }
}

TEST_F(Robustez, DemasiadasPaginasSeRechazanSinLeerlas) {
    EscritorPdf w;
    // 2001 blank pages must give zero pages and exactly one warning with the read-failure prefix,
    // so the page count alone is refused. The type then comes from "_imss" in the name.
    for (int i = 0; i < 2001; ++i) w.pagina();
    const QString r = ruta(QStringLiteral("enorme_imss.pdf"));
    w.guardar(r);
    const DocumentoParseado d = parsear_pdf(r);
    EXPECT_EQ(d.tipo, TipoDoc::OPINION_IMSS);
    EXPECT_EQ(d.paginas, 0);
    ASSERT_EQ(d.avisos.size(), 1);
    EXPECT_TRUE(d.avisos[0].startsWith(QStringLiteral("No se pudo leer el PDF: ")));
}

TEST_F(Robustez, VariosHilosALaVez) {
    // Workers read folders in parallel; each parse owns its document.
    const TipoDoc tipos[] = {TipoDoc::CSF, TipoDoc::OPINION_SAT, TipoDoc::OPINION_IMSS, TipoDoc::OPINION_INFONAVIT};
    QStringList rutas;
    for (int i = 0; i < 8; ++i) {
        rutas << ruta(QStringLiteral("h%1.pdf").arg(i));
        escribir_documento(rutas.last(), tipos[i % 4], QStringLiteral("ORL0505057K2"), QDate(2026, 7, 1), 2);
    }
    std::vector<std::thread> hilos;
    std::vector<int> bien(4, 0);
    for (int h = 0; h < 4; ++h)
        hilos.emplace_back([&, h] {
            for (int vuelta = 0; vuelta < 5; ++vuelta)
                for (int i = 0; i < rutas.size(); ++i) {
                    const DocumentoParseado d = parsear_pdf(rutas[i]);
                    if (d.tipo == tipos[i % 4] && d.rfc == QStringLiteral("ORL0505057K2") &&
                        d.fecha_emision == QDate(2026, 7, 1))
                        ++bien[size_t(h)];
                }
        });
    for (auto& t : hilos) t.join();
    for (int b : bien) EXPECT_EQ(b, 5 * 8);
}
