// Cost of reading documents: Poppler's own page text as the baseline, our
// line-building extractor, and the whole parse (hash + text + reader), on a
// corpus of 300 three-page fixture documents of the four kinds. Also checks
// that peak memory does not grow when the corpus is parsed again.
//
// The same ratio on papers that only mention the documents (every reader's
// shape test runs on them before they fall through) and, when the real public
// documents are at hand, on each of them alone (an 82-page prospectus among them).
#include "app/parsing/clasificador.h"
#include "app/parsing/pdf.h"
#include "app/texto/texto.h"
#include "tests/support/entorno.h"
#include "tests/support/pdf_fixture.h"

#include <poppler-qt6.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <ctime>

using namespace tessivo;

namespace {

long kib_de(const char* clave) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& l : f.readAll().split('\n'))
        if (l.startsWith(clave)) return l.mid(int(qstrlen(clave))).trimmed().split(' ').first().toLong();
    return -1;
}

double ms_cpu() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// CPU time of this thread rather than wall time: the build machine is shared
// and a wall clock would mostly measure the neighbours.
template <typename F>
double ms_por_documento(const QStringList& rutas, F&& f) {
    const double inicio = ms_cpu();
    for (const QString& r : rutas) f(r);
    return (ms_cpu() - inicio) / double(rutas.size());
}

int caracteres = 0;

void poppler_text(const QString& r) {
    auto doc = Poppler::Document::load(r);
    for (int p = 0; p < doc->numPages(); ++p) caracteres += int(doc->page(p)->text(QRectF()).size());
}

struct Tiempos {
    double poppler = 0, extraccion = 0, parseo = 0;
};

// Baseline, our extractor and the whole parse of the same files, interleaved a
// few rounds so that no side gets the quiet moments of the shared machine.
Tiempos medir(const QStringList& rutas, int rondas) {
    Tiempos t;
    for (int k = 0; k < rondas; ++k) {
        t.poppler += ms_por_documento(rutas, poppler_text) / rondas;
        t.extraccion += ms_por_documento(rutas, [](const QString& r) { (void)extraer_texto(r); }) / rondas;
        t.parseo += ms_por_documento(rutas, [](const QString& r) { (void)parsear_pdf(r); }) / rondas;
    }
    return t;
}

}  // namespace

int main() {
    QTemporaryDir dir;
    const TipoDoc tipos[] = {TipoDoc::CSF, TipoDoc::OPINION_SAT, TipoDoc::OPINION_IMSS, TipoDoc::OPINION_INFONAVIT};
    QStringList rutas;
    for (int i = 0; i < 300; ++i) {
        const QString rfc = QStringLiteral("ORL%1K2").arg(100000 + i, 6, 10, QLatin1Char('0'));
        const QString r = dir.filePath(QStringLiteral("doc_%1.pdf").arg(i, 3, 10, QLatin1Char('0')));
        pruebas::escribir_documento(r, tipos[i % 4], rfc, QDate(2026, 7, 1).addDays(i % 28), 3);
        rutas << r;
    }

    auto nuestro = [&](const QString& r) { caracteres += int(extraer_texto(r).texto.size()); };
    int reconocidos = 0;
    auto completo = [&](const QString& r) { reconocidos += parsear_pdf(r).tipo != TipoDoc::DESCONOCIDO; };

    ms_por_documento(rutas, completo);  // warm-up: file cache, first-use set-up
    const double a = ms_por_documento(rutas, poppler_text);
    const double b = ms_por_documento(rutas, nuestro);
    reconocidos = 0;
    const double c = ms_por_documento(rutas, completo);
    const int reconocidos_1 = reconocidos;
    const long pico1 = kib_de("VmHWM:");
    for (int k = 0; k < 3; ++k) ms_por_documento(rutas, completo);
    const long pico3 = kib_de("VmHWM:");

    std::printf("documentos: %lld (3 paginas, 4 tipos), reconocidos: %d/%lld\n", static_cast<long long>(rutas.size()),
                reconocidos_1, static_cast<long long>(rutas.size()));
    std::printf("(a) Poppler Page::text()      %8.3f ms/doc (CPU)\n", a);
    std::printf("(b) extraer_texto             %8.3f ms/doc (CPU)\n", b);
    std::printf("(c) parsear_pdf               %8.3f ms/doc (CPU)\n", c);
    std::printf("ratio (c)/(a)                 %8.2f  (objetivo <= 1.5)\n", c / a);
    std::printf("ratio (b)/(a)                 %8.2f\n", b / a);
    std::printf("pico de memoria tras 1 pasada  %ld KiB; tras 3 pasadas mas %ld KiB (crecio %ld KiB)\n", pico1, pico3,
                pico3 - pico1);

    QStringList papeles;
    const QList<pruebas::Impostor> impostores = pruebas::impostores(QStringLiteral("ORL0505057K2"));
    for (int i = 0; i < 40; ++i) {
        const QString sub = dir.filePath(QStringLiteral("papeles_%1").arg(i));
        QDir().mkpath(sub);
        for (const pruebas::Impostor& p : impostores) papeles << pruebas::escribir_impostor(sub, p);
    }
    ms_por_documento(papeles, [](const QString& r) { (void)parsear_pdf(r); });
    const Tiempos p = medir(papeles, 3);
    std::printf("papeles que solo mencionan los documentos: %lld\n", static_cast<long long>(papeles.size()));
    std::printf("(a) Poppler Page::text()      %8.3f ms/doc (CPU)\n", p.poppler);
    std::printf("(b) extraer_texto             %8.3f ms/doc (CPU)\n", p.extraccion);
    std::printf("(c) parsear_pdf               %8.3f ms/doc (CPU)\n", p.parseo);
    std::printf("ratio (c)/(a)                 %8.2f  (objetivo <= 1.5)\n", p.parseo / p.poppler);

    const QString reales = pruebas::dir_fixtures_reales();
    if (reales.isEmpty()) {
        std::printf("documentos reales: no estan (../shared/fixtures/real); se omiten.\n");
    } else {
        std::printf("documentos reales, uno por uno:\n");
        const QStringList nombres = QDir(reales).entryList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name);
        for (const QString& n : nombres) {
            const QString r = QDir(reales).filePath(n);
            (void)parsear_pdf(r);
            const bool grande = QFileInfo(r).size() > 500000;
            const Tiempos t = medir(QStringList(grande ? 1 : 10, r), grande ? 3 : 6);
            // Matching hashes every file for its cache key before reading it and
            // hands the digest over; a large file's hash weighs more than its pages.
            const QString h = hash_archivo(r);
            const double rd =
                ms_por_documento(QStringList(grande ? 3 : 60, r), [&](const QString& x) { (void)parsear_pdf(x, h); });
            // The readers alone, on the text already extracted.
            const QString texto = extraer_texto(r).texto;
            const double rl = ms_por_documento(QStringList(50, r), [&](const QString& x) {
                DocumentoParseado d;
                d.ruta = x;
                (void)parsear_texto(texto, d);
            });
            std::printf(
                "  %-40s (a) %7.3f (b) %7.3f (c) %7.3f (c con hash dado) %7.3f ms; "
                "lectores %6.3f ms; ratio (c)/(a) %4.2f, con hash dado %4.2f\n",
                qPrintable(n), t.poppler, t.extraccion, t.parseo, rd, rl, t.parseo / t.poppler, rd / t.poppler);
        }
    }
    (void)caracteres;
    return 0;
}
