// The mail viewer shows embedded and local images and never asks the
// network for anything a body names.
#include "app/ui/visor_seguro.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QUrl>

#include <gtest/gtest.h>

using tessivo::ui::VisorSeguro;

namespace {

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

TEST(VisorSeguro, CargaDatosYArchivosLocalesPeroNuncaLaRed) {
    QTcpServer servidor;
    ASSERT_TRUE(servidor.listen(QHostAddress::LocalHost));
    const QString remota = QStringLiteral("http://127.0.0.1:%1/espia.png").arg(servidor.serverPort());

    QTemporaryDir dir;
    const QString local = dir.filePath(QStringLiteral("firma.png"));
    QFile archivo(local);
    ASSERT_TRUE(archivo.open(QIODevice::WriteOnly));
    archivo.write(png_de_prueba());
    archivo.close();
    const QString datos = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png_de_prueba().toBase64());
    const QString archivo_url = QUrl::fromLocalFile(local).toString();

    VisorSeguro visor;
    visor.resize(400, 300);
    visor.setHtml(QStringLiteral("<p>Hola</p><img src=\"%1\"><img src=\"%2\"><img src=\"%3\">"
                                 "<link rel=\"stylesheet\" href=\"%1.css\"><a href=\"%1\">enlace</a>")
                      .arg(remota, datos, archivo_url));
    visor.show();
    QApplication::processEvents();
    QTest::qWait(150);
    QApplication::processEvents();

    EXPECT_FALSE(servidor.hasPendingConnections());
    EXPECT_FALSE(servidor.waitForNewConnection(100));
    QTextDocument* doc = visor.document();
    EXPECT_FALSE(doc->resource(QTextDocument::ImageResource, QUrl(remota)).isValid());
    EXPECT_TRUE(doc->resource(QTextDocument::ImageResource, QUrl(datos)).isValid());
    EXPECT_TRUE(doc->resource(QTextDocument::ImageResource, QUrl(archivo_url)).isValid());
    EXPECT_FALSE(visor.openLinks());

    for (const char* ajena :
         {"https://ejemplo.mx/a.png", "ftp://ejemplo.mx/a.png", "cid:firma.corporativa", "qrc:/a.png"})
        EXPECT_FALSE(VisorSeguro::permitido(QUrl(QString::fromLatin1(ajena)))) << ajena;
    EXPECT_TRUE(VisorSeguro::permitido(QUrl(datos)));
    EXPECT_TRUE(VisorSeguro::permitido(QUrl(archivo_url)));
}
