// MIME building: shapes of the tree, headers, encodings, and the plain-text
// alternative. Every built message is read back by Python's email package.
#include "app/mailer/mensaje.h"
#include "tests/support/servidor_smtp.h"

#include <gtest/gtest.h>
#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace tessivo::correo;
using tessivo::pruebas::leer_mensaje_con_python;

namespace {

// Fixture giving each test its own temporary directory, which holds both the input files and the
// built message that Python parses.
class Construccion : public ::testing::Test {
protected:
    QTemporaryDir m_dir;

    // Writes the bytes to a file in the temporary directory and returns its path. A failed open is
    // only a non-fatal expectation, so the path is still returned and a later read reports the
    // problem. WriteOnly truncates, so reusing a name overwrites the earlier file.
    QString archivo(const QString& nombre, const QByteArray& datos) {
        const QString ruta = m_dir.filePath(nombre);
        QFile f(ruta);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(datos);
        return ruta;
    }

    // Builds, writes the bytes to disk and reads them back with Python.
    QJsonObject leer(const Mensaje& m, MensajeMime* mime = nullptr) {
        // The result is copied out before parsing so that tests can inspect the raw bytes and the
        // message_id alongside the parsed view.
        const MensajeMime r = construir(m);
        if (mime) *mime = r;
        const QString ruta = archivo(QStringLiteral("salida.eml"), r.datos);
        const QJsonObject o = leer_mensaje_con_python(ruta);
        // Every built message must pass four checks: no parser defects, CRLF-only line endings,
        // pure ASCII, and no line longer than 998 characters. The whole parse result is printed
        // when defects appear.
        EXPECT_TRUE(o.value("defectos").toArray().isEmpty()) << QJsonDocument(o).toJson().toStdString();
        EXPECT_TRUE(o.value("solo_crlf").toBool());
        EXPECT_TRUE(o.value("ascii").toBool());
        EXPECT_LE(o.value("linea_mas_larga").toInt(), 998);
        return o;
    }

    // Minimal message with one recipient, a subject, an HTML body and a sender, but no copies,
    // attachments or signature, so each test changes only the fields it exercises.
    static Mensaje basico() {
        Mensaje m;
        m.para = {QStringLiteral("cliente@ejemplo.mx")};
        m.asunto = QStringLiteral("Documentos de julio");
        m.cuerpo_html = QStringLiteral("<p>Hola</p>");
        m.remitente = QStringLiteral("envios@orlesa.mx");
        return m;
    }
};

// Hex SHA-256 of the raw bytes, compared with the digest Python reports for each decoded part, so
// a match shows the attachment survived encoding byte for byte.
QString sha(const QByteArray& d) {
    return QString::fromLatin1(QCryptographicHash::hash(d, QCryptographicHash::Sha256).toHex());
}

}  // namespace

// Conversion rules pinned here: block tags and br variants in any case become newlines. Style and
// script contents are dropped. Runs of spaces and tabs collapse to one space. Three empty divs
// still yield a single blank line. Leading and trailing space is trimmed. Lowercase aacute and
// ntilde lose their accent, while Aacute and copy pass through untouched. Empty input gives empty
// output.
TEST(HtmlATexto, CasosDeConversion) {
    const std::vector<std::pair<QString, QString>> casos{
        {QStringLiteral("<p>Hola</p><p>Adiós&nbsp;&amp; más</p>"), QStringLiteral("Hola\nAdiós & más")},
        {QStringLiteral("&aacute;rbol &Aacute; &ntilde;u &copy;"), QStringLiteral("arbol &Aacute; nu &copy;")},
        {QStringLiteral("uno<BR>dos<br />tres<Br/>cuatro"), QStringLiteral("uno\ndos\ntres\ncuatro")},
        {QStringLiteral("<STYLE type=\"x\">p{}\n</style>a<script>\nvar x = '<p>';\n</SCRIPT>b"), QStringLiteral("ab")},
        {QStringLiteral("  a \t\t b  <div>c</div><div></div><div></div><div></div>d  "), QStringLiteral("a b c\n\nd")},
        {QStringLiteral("&lt;x&gt; &quot;y&quot; &#39;z&#39; &amp;lt;"), QStringLiteral("<x> \"y\" 'z' <")},
        {QStringLiteral("<li>uno</li><li>dos</LI><h2>T</h2><tr><td>c</td></tr>"), QStringLiteral("uno\ndos\nT\nc")},
        {QString(), QString()},
    };
    // The input is printed on failure because several cases differ only in whitespace.
    for (const auto& [entrada, esperado] : casos) EXPECT_EQ(html_a_texto(entrada), esperado) << entrada.toStdString();
}

// A fragment is wrapped in html, body and a styled div. Input that is already a full document,
// even in uppercase and with a doctype, comes back unchanged, and empty input is still wrapped.
TEST(EnvolverHtml, EnvuelveSoloSiNoTraeDocumento) {
    EXPECT_EQ(envolver_html(QStringLiteral("<p>x</p>")),
              QStringLiteral("<html><body style=\"margin:0;padding:0;\"><div style=\"font-family:'Montserrat', "
                             "'Segoe UI', Arial, Helvetica, sans-serif;font-size:14px;line-height:1.55;"
                             "color:#1F2328;\"><p>x</p></div></body></html>"));
    const QString propio = QStringLiteral("<!doctype x><HTML><body>y</body></HTML>");
    EXPECT_EQ(envolver_html(propio), propio);
    EXPECT_TRUE(envolver_html(QString()).endsWith(QStringLiteral(";\"></div></body></html>")));
}

// The display name defaults to the file name and the size is read from disk. A missing file
// reports size 0 instead of failing.
TEST(Adjunto, NombrePorOmisionYTamano) {
    QTemporaryDir d;
    const QString ruta = d.filePath(QStringLiteral("a.pdf"));
    QFile f(ruta);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("12345");
    f.close();
    Adjunto a(ruta);
    EXPECT_EQ(a.nombre, QStringLiteral("a.pdf"));
    EXPECT_EQ(a.tamano(), 5);
    EXPECT_EQ(Adjunto(ruta, QStringLiteral("otro.pdf")).nombre, QStringLiteral("otro.pdf"));
    EXPECT_EQ(Adjunto(d.filePath(QStringLiteral("no.pdf"))).tamano(), 0);

    Mensaje m;
    m.para = {QStringLiteral("a@x.mx"), QStringLiteral("b@x.mx")};
    m.cc = {QStringLiteral("a@x.mx")};
    m.cco = {QStringLiteral("c@x.mx")};
    m.adjuntos = {a, a};
    m.firma = a;
    // Recipients are para, then cc, then cco, with the duplicate a@ kept rather than merged.
    EXPECT_EQ(m.destinatarios_reales(), (QStringList{"a@x.mx", "b@x.mx", "a@x.mx", "c@x.mx"}));
    // 5 + 5 from the two listed attachments; the signature's 5 bytes are not counted.
    EXPECT_EQ(m.tamano_adjuntos(), 10);
}

// With no attachments and no signature the tree is a bare alternative: plain text derived from the
// HTML first, then the wrapped HTML.
TEST_F(Construccion, SinAdjuntosEsAlternativa) {
    const QJsonObject o = leer(basico());
    EXPECT_EQ(o["arbol"].toString(), "multipart/alternative(text/plain,text/html)");
    const QJsonArray partes = o["partes"].toArray();
    EXPECT_EQ(partes[0].toObject()["texto"].toString().trimmed(), "Hola");
    EXPECT_EQ(partes[0].toObject()["charset"].toString(), "utf-8");
    EXPECT_TRUE(partes[1].toObject()["texto"].toString().startsWith("<html><body style="));
}

// Full shape: the HTML and its inline signature image sit in a related part inside the
// alternative, and the PDFs follow inside mixed in list order. The flattened parts are 0 text, 1
// html, 2 png, 3 first pdf, 4 second pdf.
TEST_F(Construccion, FirmaYDosPdfEnOrden) {
    // The padding bytes lie outside ASCII, so the ASCII check in leer holds only if these parts
    // are encoded.
    const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(300, '\x07');
    const QByteArray pdf1 = "%PDF-1.4 uno\n" + QByteArray(5000, '\xff');
    const QByteArray pdf2 = "%PDF-1.4 dos\n" + QByteArray(70, '\0');
    Mensaje m = basico();
    m.cuerpo_html = QStringLiteral("<p>Saludos</p><img src=\"cid:firma.corporativa\">");
    m.firma = Adjunto(archivo("firma.png", png));
    m.firma_cid = QStringLiteral("firma.corporativa");
    m.adjuntos = {Adjunto(archivo("uno.pdf", pdf1), QStringLiteral("Opinión_cumplimiento_32D.pdf")),
                  Adjunto(archivo("dos.pdf", pdf2))};
    MensajeMime mime;
    const QJsonObject o = leer(m, &mime);
    // A non-ASCII display name goes out as a percent-encoded filename* parameter. The comparison
    // is lowercased so that the case of the hex digits and of the charset label does not matter.
    EXPECT_TRUE(mime.datos.toLower().contains("filename*=utf-8''opini%c3%b3n_cumplimiento_32d.pdf"));
    EXPECT_EQ(o["arbol"].toString(),
              "multipart/mixed(multipart/alternative(text/plain,multipart/related("
              "text/html,image/png)),application/pdf,application/pdf)");
    const QJsonArray p = o["partes"].toArray();
    ASSERT_EQ(p.size(), 5);
    const QJsonObject img = p[2].toObject();
    // firma_cid appears in angle brackets as the Content-ID, which is what the cid: reference in
    // the HTML points at.
    EXPECT_EQ(img["content_id"].toString(), "<firma.corporativa>");
    EXPECT_EQ(img["disposicion"].toString(), "inline");
    EXPECT_EQ(img["nombre"].toString(), "firma.png");
    EXPECT_EQ(img["codificacion"].toString(), "base64");
    EXPECT_EQ(img["sha256"].toString(), sha(png));
    EXPECT_EQ(p[3].toObject()["nombre"].toString(), QStringLiteral("Opinión_cumplimiento_32D.pdf"));
    EXPECT_EQ(p[3].toObject()["disposicion"].toString(), "attachment");
    EXPECT_EQ(p[3].toObject()["codificacion"].toString(), "base64");
    EXPECT_EQ(p[3].toObject()["sha256"].toString(), sha(pdf1));
    EXPECT_EQ(p[4].toObject()["nombre"].toString(), "dos.pdf");
    EXPECT_EQ(p[4].toObject()["sha256"].toString(), sha(pdf2));
}

// A signature that is missing or zero-length is dropped silently and the tree falls back to the
// plain alternative. Unreadable attachments, by contrast, throw (see
// AdjuntoIlegibleAbortaConRuta).
TEST_F(Construccion, FirmaIlegibleOVaciaSeOmiteSinError) {
    for (const QString& ruta : {m_dir.filePath("no_existe.png"), archivo("vacia.png", {})}) {
        Mensaje m = basico();
        m.firma = Adjunto(ruta);
        m.firma_cid = QStringLiteral("firma.corporativa");
        const QJsonObject o = leer(m);
        EXPECT_EQ(o["arbol"].toString(), "multipart/alternative(text/plain,text/html)");
    }
}

// The MIME type follows the path on disk, not the display name. An extensionless path gives
// octet-stream even though the shown name ends in .pdf.
TEST_F(Construccion, TipoPorRutaYNombreVisible) {
    Mensaje m = basico();
    m.adjuntos = {Adjunto(archivo("descarga_sin_extension", "datos"),
                          QStringLiteral("Constancia_Situacion_Fiscal_ORL0505057K2_202607.pdf")),
                  Adjunto(archivo("lista.xlsx", "PK"))};
    // Indices 2 and 3, because parts 0 and 1 are the text and HTML bodies.
    const QJsonArray p = leer(m)["partes"].toArray();
    EXPECT_EQ(p[2].toObject()["tipo"].toString(), "application/octet-stream");
    EXPECT_EQ(p[2].toObject()["nombre"].toString(), "Constancia_Situacion_Fiscal_ORL0505057K2_202607.pdf");
    EXPECT_EQ(p[3].toObject()["tipo"].toString(), "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
}

TEST_F(Construccion, EncabezadosEnOrdenYCodificados) {
    Mensaje m = basico();
    m.asunto = QStringLiteral("Constancia de situación fiscal — julio 2026");
    m.nombre_remitente = QStringLiteral("Núñez, Contadores S.C.");
    m.para = {QStringLiteral("a@ejemplo.mx"), QStringLiteral("b@ejemplo.mx")};
    m.cc = {QStringLiteral("c@ejemplo.mx")};
    m.cco = {QStringLiteral("oculto@ejemplo.mx")};
    m.responder_a = QStringLiteral("atencion@orlesa.mx");
    MensajeMime mime;
    const QJsonObject o = leer(m, &mime);
    QStringList orden;
    for (const auto& v : o["encabezados"].toArray()) orden << v.toString();
    // Only the first eight headers are fixed; Content-Type and anything after them may appear in
    // any order.
    EXPECT_EQ(orden.mid(0, 8),
              (QStringList{"Subject", "From", "To", "Cc", "Reply-To", "Date", "Message-ID", "MIME-Version"}));
    EXPECT_EQ(o["subject"].toString(), m.asunto);
    EXPECT_EQ(o["from_nombre"].toString(), m.nombre_remitente);
    EXPECT_EQ(o["from_direccion"].toString(), "envios@orlesa.mx");
    EXPECT_EQ(o["to"].toString(), "a@ejemplo.mx, b@ejemplo.mx");
    EXPECT_EQ(o["cc"].toString(), "c@ejemplo.mx");
    EXPECT_EQ(o["reply_to"].toString(), "atencion@orlesa.mx");
    EXPECT_EQ(o["mime_version"].toString(), "1.0");
    // Blind copies appear nowhere: there is no Bcc header, and the address is absent from the raw
    // bytes.
    EXPECT_TRUE(o["bcc"].isNull());
    EXPECT_FALSE(mime.datos.contains("oculto"));
    // The non-ASCII subject and sender name must travel as encoded words to pass the ASCII check.
    EXPECT_TRUE(mime.datos.toLower().contains("=?utf-8?"));
    EXPECT_EQ(o["message_id"].toString(), mime.message_id);
    EXPECT_TRUE(mime.message_id.startsWith('<'));
    EXPECT_TRUE(mime.message_id.endsWith("@orlesa.mx>"));
    // The date carries a numeric zone offset.
    EXPECT_TRUE(QRegularExpression(R"([+-]\d{4}$)").match(o["date"].toString()).hasMatch())
        << o["date"].toString().toStdString();
}

// A display name containing a comma is quoted, an ASCII subject stays unencoded, and an empty name
// leaves From with just the bare address.
TEST_F(Construccion, NombreConComaVaEntreComillasYAsciiSinCodificar) {
    Mensaje m = basico();
    m.nombre_remitente = QStringLiteral("Orlesa, Contadores");
    MensajeMime mime;
    const QJsonObject o = leer(m, &mime);
    EXPECT_TRUE(mime.datos.contains("From: \"Orlesa, Contadores\" <envios@orlesa.mx>\r\n"));
    EXPECT_TRUE(mime.datos.contains("Subject: Documentos de julio\r\n"));
    EXPECT_EQ(o["from_nombre"].toString(), m.nombre_remitente);

    m.nombre_remitente.clear();
    EXPECT_TRUE(construir(m).datos.contains("From: envios@orlesa.mx\r\n"));
}

// With no @ in the sender the Message-ID domain falls back to localhost. Two builds of the same
// message give different IDs, so each ID carries a varying part.
TEST_F(Construccion, RemitenteSinArrobaDaLocalhost) {
    Mensaje m = basico();
    m.remitente = QStringLiteral("envios");
    const MensajeMime a = construir(m);
    EXPECT_TRUE(a.message_id.endsWith("@localhost>"));
    EXPECT_NE(construir(m).message_id, a.message_id);
}

// With only blind copies, the parsed To reads as empty and the hidden address still does not leak.
TEST_F(Construccion, SoloCopiasOcultasDejaToVacio) {
    Mensaje m = basico();
    m.para.clear();
    m.cco = {QStringLiteral("oculto@ejemplo.mx")};
    MensajeMime mime;
    const QJsonObject o = leer(m, &mime);
    EXPECT_EQ(o["to"].toString(), "");
    EXPECT_TRUE(o["bcc"].isNull());
    EXPECT_FALSE(mime.datos.contains("oculto"));
}

// CR and LF inside header values must never start new headers. Each break character becomes a
// space, so "Hola\r\nBcc:" is read back as "Hola  Bcc:" with two spaces.
TEST_F(Construccion, SaltosDeLineaNoCreanEncabezados) {
    Mensaje m = basico();
    m.asunto = QStringLiteral("Hola\r\nBcc: espia@x.mx");
    m.nombre_remitente = QStringLiteral("Orlesa\nX-Inyectado: 1");
    m.responder_a = QStringLiteral("atencion@orlesa.mx\r\nX-Otro: 2");
    m.para = {QStringLiteral("a@ejemplo.mx\nX-Tercero: 3")};
    MensajeMime mime;
    const QJsonObject o = leer(m, &mime);
    QStringList orden;
    for (const auto& v : o["encabezados"].toArray()) orden << v.toString();
    EXPECT_EQ(orden.filter(QRegularExpression("^(Bcc|X-)")), QStringList{}) << orden.join(",").toStdString();
    EXPECT_EQ(o["subject"].toString(), "Hola  Bcc: espia@x.mx");
    // Scanning the raw lines also catches an injected line that the parser might have folded into
    // a neighbouring header.
    for (const QByteArray& l : mime.datos.split('\n'))
        EXPECT_FALSE(l.startsWith("Bcc:") || l.startsWith("X-")) << l.toStdString();
}

// One unreadable attachment aborts the whole build with ErrorAdjunto, even though the attachment
// before it is readable. The file is created and then removed, so the path is well-formed but
// gone.
TEST_F(Construccion, AdjuntoIlegibleAbortaConRuta) {
    Mensaje m = basico();
    const QString ruta = archivo("borrado.pdf", "x");
    m.adjuntos = {Adjunto(archivo("bien.pdf", "y")), Adjunto(ruta)};
    QFile::remove(ruta);
    try {
        construir(m);
        // Reached only if construir returns instead of throwing.
        FAIL() << "Se esperaba ErrorAdjunto";
    } catch (const ErrorAdjunto& e) {
        EXPECT_TRUE(e.mensaje().startsWith(QStringLiteral("No se pudo leer el adjunto ") + ruta + ": "))
            << e.mensaje().toStdString();
        // Being longer than the prefix proves that a reason follows the path and colon.
        EXPECT_GT(e.mensaje().size(), (QStringLiteral("No se pudo leer el adjunto ") + ruta + ": ").size());
    }
}

// 3000 ñ form one paragraph of 6000 UTF-8 bytes, far over 998. The plain part must round-trip
// exactly while leer still demands ASCII and short lines, so the body has to be both encoded and
// wrapped.
TEST_F(Construccion, LineasLargasYTextoNoAscii) {
    Mensaje m = basico();
    m.cuerpo_html = QStringLiteral("<p>") + QString(3000, QChar(u'ñ')) + QStringLiteral("</p>");
    const QJsonArray p = leer(m)["partes"].toArray();
    EXPECT_EQ(p[0].toObject()["texto"].toString().trimmed(), QString(3000, QChar(u'ñ')));
}
