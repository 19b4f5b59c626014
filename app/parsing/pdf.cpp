// PDF text in the shape the readers rely on: one line per visual line, words
// left to right, a space only where the page shows a gap, side-by-side cells
// apart by a wider gap. Built from Poppler's word boxes because its own
// reading-order text reorders blocks and its raw order mode is unreliable.
#include "app/parsing/pdf.h"

#include "app/texto/errores.h"
#include "app/texto/texto.h"

#include <poppler-qt6.h>

#include <QFile>
#include <algorithm>
#include <mutex>
#include <vector>

namespace tessivo {

namespace {

// Documents of this system have a handful of pages; a file claiming more is
// refused rather than read for minutes.
constexpr int MAX_PAGINAS = 2000;
const QString SEPARADOR_CELDA = QStringLiteral("    ");

void silenciar_poppler(const QString&, const QVariant&) {}

// One empty page, enough for Poppler to lay out a page's graphics state.
constexpr char PAGINA_VACIA[] =
    "%PDF-1.4\n"
    "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
    "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
    "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >> endobj\n"
    "trailer << /Root 1 0 R >>\n"
    "%%EOF\n";

void preparar_extractor() {
    // Set up on first use, not at start-up: Poppler would otherwise print
    // every syntax complaint about damaged files on stderr.
    static std::once_flag una_vez;
    std::call_once(una_vez, [] {
        Poppler::setDebugErrorFunction(silenciar_poppler, QVariant());
        // The first page Poppler lays out creates the colour profile that all
        // its pages share, with no lock: two threads doing it at once free it
        // twice. Laid out once here, before any reading runs in parallel.
        const std::unique_ptr<Poppler::Document> doc =
            Poppler::Document::loadFromData(QByteArray::fromRawData(PAGINA_VACIA, sizeof(PAGINA_VACIA) - 1));
        if (doc && doc->numPages() > 0)
            if (const std::unique_ptr<Poppler::Page> p = doc->page(0)) (void)p->textList();
    });
}

struct Caja {
    QRectF r;
    QString texto;
    double centro() const { return r.center().y(); }
};

QString texto_de_pagina(const Poppler::Page& pagina) {
    std::vector<Caja> cajas;
    for (const auto& tb : pagina.textList()) {
        if (!tb) continue;
        const QString t = tb->text();
        if (t.trimmed().isEmpty()) continue;
        cajas.push_back({tb->boundingBox(), t});
    }
    if (cajas.empty()) return {};
    std::stable_sort(cajas.begin(), cajas.end(), [](const Caja& a, const Caja& b) { return a.centro() < b.centro(); });

    struct Linea {
        double arriba, abajo, alto;
        std::vector<Caja> cajas;
    };
    std::vector<Linea> lineas;
    for (auto& c : cajas) {
        bool puesta = false;
        if (!lineas.empty()) {
            Linea& l = lineas.back();
            const double solape = std::min(l.abajo, c.r.bottom()) - std::max(l.arriba, c.r.top());
            const double menor = std::min(l.alto, c.r.height());
            if (solape >= 0.5 * menor) {
                l.cajas.push_back(c);
                puesta = true;
            }
        }
        if (!puesta) lineas.push_back({c.r.top(), c.r.bottom(), c.r.height(), {c}});
    }

    QStringList salida;
    salida.reserve(qsizetype(lineas.size()));
    for (auto& l : lineas) {
        std::stable_sort(l.cajas.begin(), l.cajas.end(),
                         [](const Caja& a, const Caja& b) { return a.r.left() < b.r.left(); });
        QString s = l.cajas.front().texto;
        for (size_t i = 1; i < l.cajas.size(); ++i) {
            const Caja& a = l.cajas[i - 1];
            const Caja& b = l.cajas[i];
            const double h = std::max(a.r.height(), b.r.height());
            const double hueco = b.r.left() - a.r.right();
            if (hueco > 1.5 * h)
                s += SEPARADOR_CELDA;
            else if (hueco > 0.15 * h)
                s += u' ';
            s += b.texto;
        }
        salida.append(s);
    }
    return salida.join(u'\n');
}

}  // namespace

TextoPdf extraer_texto(const QString& ruta) {
    const std::unique_ptr<QFile> f = abrir_archivo(ruta);
    return extraer_texto(*f);
}

TextoPdf extraer_texto(QFile& archivo) {
    preparar_extractor();
    if (archivo.size() == 0) throw ErrorLectura(QStringLiteral("El archivo está vacío."));
    // Read through the descriptor already checked to be a regular file: a
    // path opened again could have become a FIFO in between.
    if (!archivo.seek(0)) throw ErrorLectura(QStringLiteral("No se pudo leer el archivo."));
    std::unique_ptr<Poppler::Document> doc = Poppler::Document::load(&archivo);
    if (!doc) throw ErrorLectura(QStringLiteral("El archivo no es un PDF válido o está dañado."));
    if (doc->isLocked()) throw ErrorLectura(QStringLiteral("El PDF está protegido con contraseña."));
    const int n = doc->numPages();
    if (n <= 0) throw ErrorLectura(QStringLiteral("El PDF no tiene páginas legibles."));
    if (n > MAX_PAGINAS)
        throw ErrorLectura(QStringLiteral("El PDF declara %1 páginas; es demasiado grande para leerlo.").arg(n));

    TextoPdf r;
    r.paginas = n;
    QStringList paginas;
    paginas.reserve(n);
    for (int i = 0; i < n; ++i) {
        std::unique_ptr<Poppler::Page> p = doc->page(i);
        paginas.append(p ? texto_de_pagina(*p) : QString());
    }
    r.texto = paginas.join(u'\n');
    return r;
}

}  // namespace tessivo
