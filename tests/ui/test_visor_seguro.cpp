// The mail viewer shows embedded and local images and never asks the
// network for anything a body names.
#include "app/ui/visor_seguro.h"

#include "app/config.h"
#include "tests/support/entorno.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QUrl>

#include <gtest/gtest.h>

using tessivo::ui::EditorSeguro;
using tessivo::ui::VisorSeguro;

namespace {

// Builds a 6×4 red PNG in memory. The test writes one call's bytes to the signature file and
// encodes another call's in the data URL, then compares the viewer's loaded bytes with a third
// call, so it relies on equal output from each call.
QByteArray png_de_prueba() {
    QImage imagen(6, 4, QImage::Format_RGB32);
    imagen.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    imagen.save(&buffer, "PNG");
    return bytes;
}

}  // namespace

// Empty subclass that gives these tests their fixture name and takes everything else from
// ConDatos.
class Visor : public tessivo::pruebas::ConDatos {};

TEST_F(Visor, CargaDatosYLaFirmaPeroNuncaLaRed) {
    // Listening on loopback means any fetch of the remote image, stylesheet or link by the viewer
    // would show up as a pending connection on this server.
    QTcpServer servidor;
    ASSERT_TRUE(servidor.listen(QHostAddress::LocalHost));
    // listen() without a port picks a free one, so serverPort() is read only after listen()
    // succeeds.
    const QString remota = QStringLiteral("http://127.0.0.1:%1/espia.png").arg(servidor.serverPort());

    // The signature folder is the only local place whose files the viewer is expected to read, so
    // the local image goes there.
    ASSERT_TRUE(QDir().mkpath(tessivo::firma_dir()));
    const QString local = QDir(tessivo::firma_dir()).filePath(QStringLiteral("firma.png"));
    QFile archivo(local);
    ASSERT_TRUE(archivo.open(QIODevice::WriteOnly));
    archivo.write(png_de_prueba());
    archivo.close();
    // Base64 output is plain ASCII, so reading it as Latin-1 keeps it intact in the data URL.
    const QString datos = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png_de_prueba().toBase64());
    const QString archivo_url = QUrl::fromLocalFile(local).toString();

    VisorSeguro visor;
    visor.resize(400, 300);
    // %1 appears three times, so the remote address is named by an image, a stylesheet and a link
    // at once; %2 and %3 are the data and local-file images.
    visor.setHtml(QStringLiteral("<p>Hola</p><img src=\"%1\"><img src=\"%2\"><img src=\"%3\">"
                                 "<link rel=\"stylesheet\" href=\"%1.css\"><a href=\"%1\">enlace</a>")
                      .arg(remota, datos, archivo_url));
    visor.show();
    // Events are processed, then 150 ms pass, then events are processed again, so a deferred
    // resource load or connection attempt has time to happen before the checks.
    QApplication::processEvents();
    QTest::qWait(150);
    QApplication::processEvents();

    EXPECT_FALSE(servidor.hasPendingConnections());
    // This gives the server another 100 ms for a late connection after the pending-connection
    // check.
    EXPECT_FALSE(servidor.waitForNewConnection(100));
    QTextDocument* doc = visor.document();
    EXPECT_TRUE(doc->resource(QTextDocument::ImageResource, QUrl(remota)).toByteArray().isEmpty());
    EXPECT_TRUE(doc->resource(QTextDocument::ImageResource, QUrl(datos)).isValid());
    EXPECT_TRUE(doc->resource(QTextDocument::ImageResource, QUrl(archivo_url)).isValid());
    // loadResource must return the file's exact bytes, not just some valid value.
    EXPECT_EQ(visor.loadResource(QTextDocument::ImageResource, QUrl(archivo_url)).toByteArray(), png_de_prueba());
    EXPECT_FALSE(visor.openLinks());

    // Each scheme here is refused, even though cid and qrc are not network addresses; the streamed
    // string names the one that fails.
    for (const char* ajena :
         {"https://ejemplo.mx/a.png", "ftp://ejemplo.mx/a.png", "cid:firma.corporativa", "qrc:/a.png"})
        EXPECT_FALSE(VisorSeguro::permitido(QUrl(QString::fromLatin1(ajena)))) << ajena;
    EXPECT_TRUE(VisorSeguro::permitido(QUrl(datos)));
    EXPECT_TRUE(VisorSeguro::permitido(QUrl(archivo_url)));
}

// A body naming a share ("//127.0.0.1/share/x.png"), a relative path, an
// absolute path or a file beside the signature through ".." gets an empty
// resource: none of the files is read, in the viewer or in the editor.
TEST_F(Visor, UnCuerpoQueNombraArchivosNoAbreNinguno) {
    // The secret file lives in a temporary folder outside the signature folder, so any of these
    // addresses reading it would count as a read outside that folder.
    QTemporaryDir fuera;
    const QString secreto = fuera.filePath(QStringLiteral("x.png"));
    QFile archivo(secreto);
    ASSERT_TRUE(archivo.open(QIODevice::WriteOnly));
    archivo.write(png_de_prueba());
    archivo.close();
    ASSERT_TRUE(QDir().mkpath(tessivo::firma_dir()));
    // The relative path resolves against the working folder: put the file there.
    const QString antes = QDir::currentPath();
    // The old working folder is saved first and restored at the end, so later tests do not resolve
    // paths against the removed temporary folder.
    ASSERT_TRUE(QDir::setCurrent(fuera.path()));
    const QString hermana = QDir(tessivo::firma_dir()).filePath(QStringLiteral("../fuera.png"));
    QFile::copy(secreto, QDir(tessivo::firma_dir()).filePath(QStringLiteral("../fuera.png")));

    // Seven ways to name a file: a share, two relative forms, a bare absolute path, its file URL,
    // a file URL with a host, and a file URL that climbs out of the signature folder through "..".
    const QStringList direcciones{QStringLiteral("//127.0.0.1/share/x.png"),
                                  QStringLiteral("x.png"),
                                  QStringLiteral("./x.png"),
                                  secreto,
                                  QUrl::fromLocalFile(secreto).toString(),
                                  QStringLiteral("file://127.0.0.1/share/x.png"),
                                  QUrl::fromLocalFile(hermana).toString()};
    QString html = QStringLiteral("<p>Hola</p>");
    for (const QString& d : direcciones) html += QStringLiteral("<img src=\"%1\">").arg(d);

    VisorSeguro visor;
    EditorSeguro editor;
    // The same HTML goes to the viewer and the editor, so both reject every address in the same
    // way.
    for (QTextEdit* w : {static_cast<QTextEdit*>(&visor), static_cast<QTextEdit*>(&editor)}) {
        w->resize(400, 300);
        w->setHtml(html);
        w->show();
    }
    QApplication::processEvents();
    for (const QString& d : direcciones) {
        // The check is on what each widget's document kept, not only on permitido(). loadResource
        // must still return a valid value for a refused address, which lets the document store an
        // empty entry instead of asking elsewhere.
        EXPECT_FALSE(VisorSeguro::permitido(QUrl(d))) << d.toStdString();
        EXPECT_TRUE(visor.loadResource(QTextDocument::ImageResource, QUrl(d)).isValid()) << d.toStdString();
        for (QTextEdit* w : {static_cast<QTextEdit*>(&visor), static_cast<QTextEdit*>(&editor)}) {
            // Whatever the document kept (the bytes or the image made of them) is empty.
            const QVariant r = w->document()->resource(QTextDocument::ImageResource, QUrl(d));
            EXPECT_TRUE(r.toByteArray().isEmpty()) << d.toStdString();
            EXPECT_TRUE(r.value<QImage>().isNull()) << d.toStdString();
        }
    }
    QDir::setCurrent(antes);
}
