#include "app/ui/visor_seguro.h"

#include "app/config.h"

#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QTextDocument>
#include <QTextImageFormat>
#include <QUrl>

namespace tessivo::ui {

namespace {

bool es_datos(const QUrl& direccion) {
    return direccion.scheme().compare(QLatin1String("data"), Qt::CaseInsensitive) == 0;
}

// The file a "file:" address names when it lies directly in the signature
// folder (links resolved); empty otherwise. A host part ("file://servidor/...")
// is a network share, never the signature.
QString archivo_de_firma(const QUrl& direccion) {
    if (direccion.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) != 0 || !direccion.host().isEmpty())
        return {};
    const QString ruta = direccion.toLocalFile();
    if (ruta.isEmpty() || ruta.startsWith(QLatin1String("//")) || !QFileInfo(ruta).isAbsolute()) return {};
    const QString real = QFileInfo(ruta).canonicalFilePath();
    const QString carpeta = QFileInfo(firma_dir()).canonicalFilePath();
    if (real.isEmpty() || carpeta.isEmpty() || QFileInfo(real).absolutePath() != carpeta) return {};
    return real;
}

// Draws the images of a body from the document's resources only. Qt's own
// handler, when a resource gives no image, loads the name from disk itself
// and looks for "@2x" files beside it (on Windows a share would be
// contacted); this one draws nothing instead.
class ImagenesSeguras : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    using QObject::QObject;

    QSizeF intrinsicSize(QTextDocument* doc, int, const QTextFormat& formato) override {
        const QTextImageFormat f = formato.toImageFormat();
        const QImage imagen = de(doc, f);
        QSizeF tam(f.width() > 0 ? f.width() : imagen.width(), f.height() > 0 ? f.height() : imagen.height());
        if (f.width() > 0 && f.height() <= 0 && imagen.width() > 0)
            tam.setHeight(imagen.height() * f.width() / imagen.width());
        else if (f.height() > 0 && f.width() <= 0 && imagen.height() > 0)
            tam.setWidth(imagen.width() * f.height() / imagen.height());
        return tam;
    }

    void drawObject(QPainter* pintor, const QRectF& rect, QTextDocument* doc, int,
                    const QTextFormat& formato) override {
        const QImage imagen = de(doc, formato.toImageFormat());
        if (!imagen.isNull()) pintor->drawImage(rect, imagen);
    }

private:
    static QImage de(QTextDocument* doc, const QTextImageFormat& f) {
        const QVariant r = doc->resource(QTextDocument::ImageResource, QUrl(f.name()));
        if (r.userType() == QMetaType::QImage) return r.value<QImage>();
        QImage imagen;
        if (r.userType() == QMetaType::QByteArray) imagen.loadFromData(r.toByteArray());
        if (!imagen.isNull()) doc->addResource(QTextDocument::ImageResource, QUrl(f.name()), imagen);
        return imagen;
    }
};

void proteger(QTextEdit* w) {
    w->document()->documentLayout()->registerHandler(QTextFormat::ImageObject, new ImagenesSeguras(w));
}

}  // namespace

bool recurso_permitido(const QUrl& direccion) { return es_datos(direccion) || !archivo_de_firma(direccion).isEmpty(); }

QVariant recurso_seguro(const QUrl& direccion) {
    // A data URI is decoded by the document itself once this returns nothing.
    if (es_datos(direccion)) return {};
    const QString firma = archivo_de_firma(direccion);
    if (!firma.isEmpty()) {
        QFile f(firma);
        if (f.open(QIODevice::ReadOnly)) return f.readAll();
    }
    return QVariant(QByteArray());
}

VisorSeguro::VisorSeguro(QWidget* parent) : QTextBrowser(parent) {
    setOpenLinks(false);
    setOpenExternalLinks(false);
    proteger(this);
}

EditorSeguro::EditorSeguro(QWidget* parent) : QTextEdit(parent) { proteger(this); }

QVariant VisorSeguro::loadResource(int, const QUrl& nombre) { return recurso_seguro(nombre); }

QVariant EditorSeguro::loadResource(int, const QUrl& nombre) { return recurso_seguro(nombre); }

}  // namespace tessivo::ui

#include "visor_seguro.moc"
