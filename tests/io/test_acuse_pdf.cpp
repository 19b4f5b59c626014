#include "app/io/acuse_pdf.h"

#include "app/io/archivos.h"
#include "tests/support/entorno.h"
#include "tests/support/procesos.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

using namespace tessivo;
using namespace tessivo::pruebas;

namespace {

ResumenLote lote_de(int id, int n) {
    ResumenLote r;
    r.id = id;
    r.fecha = QStringLiteral("12/07/2026 10:31");
    r.plantilla = QStringLiteral("Opinion & <Constancia>");
    r.tipo = QStringLiteral("MASIVO");
    r.total = n;
    r.exitosos = n;
    return r;
}

DetalleItem item_de(int i) {
    DetalleItem d;
    d.id = i;
    d.rfc = QStringLiteral("XAXX0101010%1").arg(i % 10);
    d.razon_social = QStringLiteral("Contribuyente numero %1 SA de CV").arg(i);
    d.destinatarios = QStringLiteral("persona%1@ejemplo.mx, otra%1@ejemplo.mx").arg(i);
    d.asunto = QStringLiteral("Documentos de julio 2026");
    d.estado = EstadoItem::ENVIADO;
    d.enviado_en = QStringLiteral("12/07/2026 10:32");
    d.adjuntos = {QStringLiteral("CSF.pdf"), QStringLiteral("Opinion SAT.pdf")};
    return d;
}

QString texto_pdf(const QString& ruta) {
    const Resultado r = ejecutar(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), ruta, QStringLiteral("-")});
    EXPECT_EQ(r.codigo, 0) << r.errores.toStdString();
    return r.salida;
}

int paginas(const QString& ruta) {
    const Resultado r = ejecutar(QStringLiteral("pdfinfo"), {ruta});
    const auto m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(r.salida);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

}  // namespace

TEST_F(ConDatos, AcuseLlevaMetadatosYFuentesEstandar) {
    ResumenLote lote = lote_de(17, 1);
    lote.cancelado = true;
    DetalleItem d = item_de(1);
    d.asunto = QStringLiteral("Aviso <b>importante</b> de cumplimiento");
    d.estado = EstadoItem::ERROR;
    d.enviado_en.clear();
    // 300 characters; only the first 110 must reach the page.
    d.error = QStringLiteral("A").repeated(100) + QStringLiteral("0123456789") + QStringLiteral("Z").repeated(190);
    const QString ruta = escribir_acuse(m_datos.ruta(QStringLiteral("sub/acuse.txt")), lote, {d});
    EXPECT_TRUE(ruta.endsWith(QStringLiteral("sub/acuse.pdf")));
    ASSERT_TRUE(QFileInfo::exists(ruta));

    const Resultado info = ejecutar(QStringLiteral("pdfinfo"), {ruta});
    EXPECT_TRUE(info.salida.contains(QRegularExpression(QStringLiteral("Title:\\s+Acuse de envio 17\\n"))))
        << info.salida.toStdString();
    EXPECT_TRUE(info.salida.contains(QRegularExpression(QStringLiteral("Author:\\s+Envio Tessivo\\n"))));
    EXPECT_TRUE(info.salida.contains(QRegularExpression(QStringLiteral("Page size:\\s+792 x 612"))));
    EXPECT_EQ(paginas(ruta), 1);

    const Resultado fuentes = ejecutar(QStringLiteral("pdffonts"), {ruta});
    ASSERT_EQ(fuentes.codigo, 0);
    const QStringList lineas = fuentes.salida.split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(2);
    QStringList nombres;
    for (const QString& l : lineas) {
        const QStringList c = l.simplified().split(QLatin1Char(' '));
        nombres << c.first();
        EXPECT_TRUE(l.contains(QRegularExpression(QStringLiteral("\\bno\\s+no\\s+no\\b")))) << l.toStdString();
    }
    nombres.sort();
    EXPECT_EQ(nombres, (QStringList{QStringLiteral("Helvetica"), QStringLiteral("Helvetica-Bold")}));

    const QString texto = texto_pdf(ruta);
    const QString plano = QString(texto).remove(QRegularExpression(QStringLiteral("\\s")));
    EXPECT_TRUE(texto.contains(QStringLiteral("Acuse de envio de correos")));
    EXPECT_TRUE(texto.contains(QStringLiteral("Lote cancelado por el usuario.")));
    EXPECT_TRUE(texto.contains(QStringLiteral("Periodo: n/d")));
    EXPECT_TRUE(texto.contains(QStringLiteral("Opinion & <Constancia>")));
    EXPECT_TRUE(plano.contains(QStringLiteral("Aviso<b>importante</b>")));
    EXPECT_TRUE(plano.contains(QStringLiteral("A").repeated(100) + QStringLiteral("0123456789")));
    EXPECT_FALSE(plano.contains(QStringLiteral("0123456789Z")));
    EXPECT_TRUE(texto.contains(QRegularExpression(
        QStringLiteral("Generado el \\d\\d/\\d\\d/\\d{4} a las \\d\\d:\\d\\d por Envio Tessivo\\."))));
    EXPECT_TRUE(texto.contains(QStringLiteral("Pagina 1")));
}

TEST_F(ConDatos, AcuseDeSesentaFilasPasaDePaginaConEncabezadoYPie) {
    std::vector<DetalleItem> items;
    for (int i = 1; i <= 60; ++i) items.push_back(item_de(i));
    const QString ruta = escribir_acuse(m_datos.ruta(QStringLiteral("acuse")), lote_de(3, 60), items);
    EXPECT_TRUE(ruta.endsWith(QStringLiteral("/acuse.pdf")));
    const int n = paginas(ruta);
    ASSERT_GE(n, 2);
    for (int p = 1; p <= n; ++p) {
        const Resultado r = ejecutar(QStringLiteral("pdftotext"),
                                     {QStringLiteral("-f"), QString::number(p), QStringLiteral("-l"),
                                      QString::number(p), QStringLiteral("-layout"), ruta, QStringLiteral("-")});
        EXPECT_TRUE(r.salida.contains(QStringLiteral("Pagina %1").arg(p))) << p;
        EXPECT_TRUE(r.salida.contains(QRegularExpression(QStringLiteral("#\\s+RFC\\s+Razon social\\s+Destinatarios"))))
            << "sin encabezado en la pagina " << p;
    }
    const QString texto = texto_pdf(ruta);
    EXPECT_TRUE(texto.contains(QStringLiteral("Contribuyente numero 60 SA de CV")));
    EXPECT_TRUE(texto.contains(QStringLiteral("Enviados:  60")) || texto.contains(QStringLiteral("Enviados: 60")))
        << texto.left(600).toStdString();
}

TEST_F(ConDatos, AcuseSinFilasYDestinoNoEscribible) {
    const QString ruta = escribir_acuse(m_datos.ruta(QStringLiteral("vacio.pdf")), lote_de(5, 0), {});
    EXPECT_EQ(paginas(ruta), 1);
    EXPECT_TRUE(texto_pdf(ruta).contains(QStringLiteral("Destinatarios")));

    // A destination inside a file cannot be created: the error names it and no file is left.
    const QString bloqueo = m_datos.ruta(QStringLiteral("archivo"));
    QFile f(bloqueo);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_THROW(escribir_acuse(bloqueo + QStringLiteral("/acuse.pdf"), lote_de(5, 0), {}), ErrorExportacion);
}
