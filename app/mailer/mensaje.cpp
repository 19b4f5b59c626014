/*
 * Builds one complete MIME e-mail from a Mensaje record with GMime and returns its CRLF bytes
 * together with its Message-ID. The HTML body becomes a multipart/alternative of a plain-text
 * version derived from it and the HTML itself. When a signature image is readable, the HTML goes
 * inside multipart/related with that inline image. When attachments exist, everything is placed
 * first in a multipart/mixed with the files after it. GObject references are held in Ref pointers,
 * which unref them when they go out of scope, including when an unreadable attachment throws.
 * iniciar_gmime runs before any GMime call.
 */
#include "app/mailer/mensaje.h"

#include "app/branding.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>

#include <gmime/gmime.h>

#include <map>
#include <memory>
#include <mutex>

namespace tessivo::correo {

// ---------------------------------------------------------------- records

Adjunto::Adjunto(QString ruta_, QString nombre_) : ruta(std::move(ruta_)), nombre(std::move(nombre_)) {
    // An empty display name falls back to the file part of the path, so "/tmp/informe.pdf" is
    // shown as "informe.pdf".
    if (nombre.isEmpty()) nombre = QFileInfo(ruta).fileName();
}

qint64 Adjunto::tamano() const {
    const QFileInfo fi(ruta);
    // Missing paths and directories count as 0, so a vanished file never makes the size sums fail.
    return fi.exists() && fi.isFile() ? fi.size() : 0;
}

// QStringList concatenation keeps this order and keeps duplicates, so an address in both para and
// cc appears twice.
QStringList Mensaje::destinatarios_reales() const { return para + cc + cco; }

qint64 Mensaje::tamano_adjuntos() const {
    qint64 total = 0;
    // Sizes are read from disk at call time; the signature image is not part of adjuntos and so is
    // never counted.
    for (const Adjunto& a : adjuntos) total += a.tamano();
    return total;
}

QString sin_saltos(const QString& valor) {
    QString r = valor;
    // Each CR and each LF becomes its own space, so "a\r\nb" becomes "a  b" with two spaces.
    r.replace(QLatin1Char('\r'), QLatin1Char(' '));
    r.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return r;
}

// ---------------------------------------------------------------- HTML

QString envolver_html(const QString& cuerpo) {
    // Any body containing "<html" in any letter case is returned unchanged, even if that text only
    // appears inside the content.
    if (cuerpo.contains(QLatin1String("<html"), Qt::CaseInsensitive)) return cuerpo;
    // A two-argument arg() fills %1 and %2 in one pass, so a brand value containing "%2" is not
    // substituted again.
    return QStringLiteral(
               "<html><body style=\"margin:0;padding:0;\"><div style=\"font-family:%1;"
               "font-size:14px;line-height:1.55;color:%2;\">")
               .arg(QString::fromUtf8(branding::FAMILIA_CORREO), QString::fromUtf8(branding::TEXTO)) +
           cuerpo + QStringLiteral("</div></body></html>");
}

QString html_a_texto(const QString& html) {
    using RE = QRegularExpression;
    // The patterns are static, so they are compiled once per process rather than on every call.
    static const RE saltos(QStringLiteral("<br\\s*/?>"), RE::CaseInsensitiveOption);
    static const RE cierres(QStringLiteral("</(p|div|tr|h[1-6]|li)>"), RE::CaseInsensitiveOption);
    static const RE guiones(QStringLiteral("<(script|style)[^>]*>.*?</\\1\\s*>"),
                            RE::CaseInsensitiveOption | RE::DotMatchesEverythingOption);
    static const RE etiquetas(QStringLiteral("<[^>]+>"));
    static const RE blancos(QStringLiteral("[ \\t]{2,}"));
    static const RE lineas(QStringLiteral("\\n{3,}"));
    static const std::pair<const char*, const char*> entidades[] = {
        {"&nbsp;", " "},   {"&amp;", "&"},    {"&lt;", "<"},     {"&gt;", ">"},
        {"&quot;", "\""},  {"&#39;", "'"},    {"&aacute;", "a"}, {"&eacute;", "e"},
        {"&iacute;", "i"}, {"&oacute;", "o"}, {"&uacute;", "u"}, {"&ntilde;", "n"},
    };

    // Order matters: br and closing block tags become newlines before the generic tag strip
    // removes them, and script/style blocks are dropped with their content before that strip would
    // leave their text behind.
    QString t = html;
    t.replace(saltos, QStringLiteral("\n"));
    t.replace(cierres, QStringLiteral("\n"));
    t.replace(guiones, QString());
    t.replace(etiquetas, QString());
    // Entities are decoded after tags are stripped, so "&lt;b&gt;" ends up as visible "<b>" text
    // rather than being removed as a tag; accented entities become plain unaccented letters.
    for (const auto& [entidad, texto] : entidades)
        t.replace(QLatin1String(entidad), QLatin1String(texto), Qt::CaseSensitive);
    // Runs of two or more spaces or tabs collapse to one space, and three or more newlines
    // collapse to a single blank line.
    t.replace(blancos, QStringLiteral(" "));
    t.replace(lineas, QStringLiteral("\n\n"));
    return t.trimmed();
}

// ---------------------------------------------------------------- MIME

namespace {

// The deleter tolerates null, so an empty Ref, such as relacionada when there is no image, can be
// destroyed safely.
struct LiberarGObject {
    void operator()(gpointer p) const {
        if (p) g_object_unref(p);
    }
};
template <typename T>
using Ref = std::unique_ptr<T, LiberarGObject>;

// call_once ensures g_mime_init runs only once, even when several threads build messages at the
// same time.
void iniciar_gmime() {
    static std::once_flag una_vez;
    std::call_once(una_vez, [] { g_mime_init(); });
}

std::pair<QByteArray, QByteArray> tipo_adjunto(const QString& ruta) {
    static const std::map<QString, std::pair<QByteArray, QByteArray>> tipos{
        {QStringLiteral("pdf"), {"application", "pdf"}},
        {QStringLiteral("xml"), {"application", "xml"}},
        {QStringLiteral("zip"), {"application", "zip"}},
        {QStringLiteral("json"), {"application", "json"}},
        {QStringLiteral("txt"), {"text", "plain"}},
        {QStringLiteral("csv"), {"text", "csv"}},
        {QStringLiteral("htm"), {"text", "html"}},
        {QStringLiteral("html"), {"text", "html"}},
        {QStringLiteral("png"), {"image", "png"}},
        {QStringLiteral("jpg"), {"image", "jpeg"}},
        {QStringLiteral("jpeg"), {"image", "jpeg"}},
        {QStringLiteral("gif"), {"image", "gif"}},
        {QStringLiteral("doc"), {"application", "msword"}},
        {QStringLiteral("docx"), {"application", "vnd.openxmlformats-officedocument.wordprocessingml.document"}},
        {QStringLiteral("xls"), {"application", "vnd.ms-excel"}},
        {QStringLiteral("xlsx"), {"application", "vnd.openxmlformats-officedocument.spreadsheetml.sheet"}},
    };
    // The lookup uses the lower-case suffix, so "Informe.PDF" maps to application/pdf; an unknown
    // suffix or no suffix gives application/octet-stream.
    auto it = tipos.find(QFileInfo(ruta).suffix().toLower());
    if (it == tipos.end()) return {"application", "octet-stream"};
    return it->second;
}

QByteArray subtipo_imagen(const QString& ruta) {
    const QString ext = QFileInfo(ruta).suffix().toLower();
    if (ext == QLatin1String("jpg") || ext == QLatin1String("jpeg")) return "jpeg";
    if (ext == QLatin1String("gif")) return "gif";
    // Any extension other than jpg, jpeg or gif is labelled png, including ".bmp".
    return "png";
}

// Content from bytes in memory; GMime copies them into its own stream.
void poner_contenido(GMimePart* parte, const QByteArray& datos) {
    Ref<GMimeStream> flujo(g_mime_stream_mem_new_with_buffer(datos.constData(), size_t(datos.size())));
    Ref<GMimeDataWrapper> envoltura(g_mime_data_wrapper_new_with_stream(flujo.get(), GMIME_CONTENT_ENCODING_DEFAULT));
    g_mime_part_set_content(parte, envoltura.get());
}

GMimeObject* parte_texto(const char* subtipo, const QString& texto) {
    GMimeTextPart* parte = g_mime_text_part_new_with_subtype(subtipo);
    poner_contenido(GMIME_PART(parte), texto.toUtf8());
    g_mime_text_part_set_charset(parte, "utf-8");
    // The UTF-8 text may contain bytes above 127, so GMime is asked for the best encoding that
    // keeps the part 7-bit safe.
    g_mime_part_set_content_encoding(
        GMIME_PART(parte), g_mime_part_get_best_content_encoding(GMIME_PART(parte), GMIME_ENCODING_CONSTRAINT_7BIT));
    return GMIME_OBJECT(parte);
}

// Non-ASCII file names go as RFC 2231 parameters in UTF-8.
void poner_nombre(GMimePart* parte, const QString& nombre) {
    // sin_saltos runs before encoding so that a CR or LF in a file name cannot reach the header
    // parameter.
    const QByteArray utf8 = sin_saltos(nombre).toUtf8();
    g_mime_part_set_filename(parte, utf8.constData());
    GMimeParamList* listas[] = {
        g_mime_content_disposition_get_parameters(g_mime_object_get_content_disposition(GMIME_OBJECT(parte))),
        g_mime_content_type_get_parameters(g_mime_object_get_content_type(GMIME_OBJECT(parte))),
    };
    // Both the Content-Disposition filename and the Content-Type name get the UTF-8 charset; a
    // list that does not exist is skipped.
    for (GMimeParamList* lista : listas) {
        if (!lista) continue;
        for (const char* clave : {"filename", "name"}) {
            if (GMimeParam* p = g_mime_param_list_get_parameter(lista, clave)) {
                g_mime_param_set_charset(p, "utf-8");
                g_mime_param_set_encoding_method(p, GMIME_PARAM_ENCODING_METHOD_RFC2231);
            }
        }
    }
}

GMimePart* parte_binaria(const QByteArray& tipo, const QByteArray& subtipo, const QByteArray& datos,
                         const char* disposicion, const QString& nombre) {
    GMimePart* parte = g_mime_part_new_with_type(tipo.constData(), subtipo.constData());
    poner_contenido(parte, datos);
    // Binary parts are always base64-encoded, whatever their content.
    g_mime_part_set_content_encoding(parte, GMIME_CONTENT_ENCODING_BASE64);
    g_mime_object_set_disposition(GMIME_OBJECT(parte), disposicion);
    poner_nombre(parte, nombre);
    return parte;
}

// Failing to open and failing to read both return nullopt and fill detalle when it is given; an
// empty file returns a present but empty array.
std::optional<QByteArray> leer_archivo(const QString& ruta, QString* detalle) {
    QFile f(ruta);
    if (!f.open(QIODevice::ReadOnly)) {
        if (detalle) *detalle = f.errorString();
        return std::nullopt;
    }
    QByteArray datos = f.readAll();
    // readAll can return partial data on error, so the error state is checked after the read.
    if (f.error() != QFileDevice::NoError) {
        if (detalle) *detalle = f.errorString();
        return std::nullopt;
    }
    return datos;
}

void agregar_buzon(InternetAddressList* lista, const QString& nombre, const QString& direccion) {
    const QByteArray n = sin_saltos(nombre).toUtf8();
    const QByteArray d = sin_saltos(direccion).trimmed().toUtf8();
    // An empty display name passes nullptr, so only the bare address is written.
    Ref<InternetAddress> buzon(internet_address_mailbox_new(n.isEmpty() ? nullptr : n.constData(), d.constData()));
    internet_address_set_charset(buzon.get(), "utf-8");
    internet_address_list_add(lista, buzon.get());
}

QString dominio_de(const QString& remitente) {
    const qsizetype arroba = remitente.indexOf(QLatin1Char('@'));
    if (arroba < 0) return QStringLiteral("localhost");
    QString d = remitente.mid(arroba + 1);
    // The identifier must stay one token inside its angle brackets.
    static const QRegularExpression fuera(QStringLiteral("[\\s<>]"));
    d.remove(fuera);
    return d.isEmpty() ? QStringLiteral("localhost") : d;
}

}  // namespace

MensajeMime construir(const Mensaje& m) {
    iniciar_gmime();
    Ref<GMimeMessage> msg(g_mime_message_new(FALSE));
    GMimeObject* obj = GMIME_OBJECT(msg.get());

    // Headers, in the order they are written.
    g_mime_message_set_subject(msg.get(), sin_saltos(m.asunto).toUtf8().constData(), "utf-8");
    agregar_buzon(g_mime_message_get_from(msg.get()), m.nombre_remitente, m.remitente);
    InternetAddressList* para = g_mime_message_get_addresses(msg.get(), GMIME_ADDRESS_TYPE_TO);
    // To and Cc mailboxes carry no display name; cco never reaches a header.
    for (const QString& a : m.para) agregar_buzon(para, {}, a);
    if (m.para.isEmpty()) {
        // Only blind copies: the To header stays, empty. GMime writes an empty
        // address list without its line end, so the raw value is set by hand.
        g_mime_object_append_header(obj, "To", "", nullptr);
        GMimeHeader* to = g_mime_header_list_get_header(g_mime_object_get_header_list(obj), "To");
        if (to) g_mime_header_set_raw_value(to, " \n");
    }
    if (!m.cc.isEmpty()) {
        InternetAddressList* cc = g_mime_message_get_addresses(msg.get(), GMIME_ADDRESS_TYPE_CC);
        for (const QString& a : m.cc) agregar_buzon(cc, {}, a);
    }
    if (!m.responder_a.isEmpty()) agregar_buzon(g_mime_message_get_reply_to(msg.get()), {}, m.responder_a);
    // The Date header takes the local time and its offset; the GDateTime is released right after
    // it is set.
    GDateTime* ahora = g_date_time_new_now_local();
    g_mime_message_set_date(msg.get(), ahora);
    g_date_time_unref(ahora);
    const QString id = QUuid::createUuid().toString(QUuid::Id128) + QLatin1Char('.') +
                       QString::number(QDateTime::currentMSecsSinceEpoch()) + QLatin1Char('@') +
                       dominio_de(sin_saltos(m.remitente));
    g_mime_object_append_header(obj, "Message-ID", ("<" + id + ">").toUtf8().constData(), nullptr);
    g_mime_object_append_header(obj, "MIME-Version", "1.0", nullptr);

    // Body: plain text and HTML alternatives.
    const QString html = envolver_html(m.cuerpo_html);
    Ref<GMimeMultipart> alternativa(g_mime_multipart_new_with_subtype("alternative"));
    Ref<GMimeObject> texto(parte_texto("plain", html_a_texto(html)));
    // Plain text is added first: in multipart/alternative the last part is the preferred one, so
    // HTML has to come last.
    g_mime_multipart_add(alternativa.get(), texto.get());
    Ref<GMimeObject> parte_html(parte_texto("html", html));

    std::optional<QByteArray> imagen;
    // The signature is used only when both the image and its cid are set; an unreadable file is
    // dropped silently, just like an empty one.
    if (m.firma && !m.firma_cid.isEmpty()) {
        imagen = leer_archivo(m.firma->ruta, nullptr);
        if (imagen && imagen->isEmpty()) imagen.reset();  // an empty image is left out silently
    }
    Ref<GMimeMultipart> relacionada;
    if (imagen) {
        relacionada.reset(g_mime_multipart_new_with_subtype("related"));
        // The type parameter names the root part, and the HTML is added first so that it is that
        // root.
        g_mime_object_set_content_type_parameter(GMIME_OBJECT(relacionada.get()), "type", "text/html");
        g_mime_multipart_add(relacionada.get(), parte_html.get());
        Ref<GMimePart> img(parte_binaria("image", subtipo_imagen(m.firma->ruta), *imagen, "inline", m.firma->nombre));
        // This Content-ID is what the HTML points to with "cid:", for example
        // src="cid:firma.corporativa".
        g_mime_object_set_content_id(GMIME_OBJECT(img.get()), sin_saltos(m.firma_cid).toUtf8().constData());
        g_mime_multipart_add(relacionada.get(), GMIME_OBJECT(img.get()));
        g_mime_multipart_add(alternativa.get(), GMIME_OBJECT(relacionada.get()));
    } else {
        g_mime_multipart_add(alternativa.get(), parte_html.get());
    }

    // Attachments: the first unreadable file aborts the message.
    Ref<GMimeMultipart> mixta;
    // Without attachments the alternative part is the top-level part; with attachments it is the
    // first child of mixed.
    if (!m.adjuntos.empty()) {
        mixta.reset(g_mime_multipart_new_with_subtype("mixed"));
        g_mime_multipart_add(mixta.get(), GMIME_OBJECT(alternativa.get()));
        for (const Adjunto& a : m.adjuntos) {
            QString detalle;
            const auto datos = leer_archivo(a.ruta, &detalle);
            // Throwing here leaves every Ref to unref its object during unwinding, and no bytes
            // are produced.
            if (!datos) throw ErrorAdjunto(QStringLiteral("No se pudo leer el adjunto %1: %2").arg(a.ruta, detalle));
            const auto [tipo, subtipo] = tipo_adjunto(a.ruta);
            // A default-constructed or assigned Adjunto can hold an empty nombre, so the file name
            // is used as the fallback here too.
            const QString nombre = a.nombre.isEmpty() ? QFileInfo(a.ruta).fileName() : a.nombre;
            Ref<GMimePart> parte(parte_binaria(tipo, subtipo, *datos, "attachment", nombre));
            g_mime_multipart_add(mixta.get(), GMIME_OBJECT(parte.get()));
        }
        g_mime_message_set_mime_part(msg.get(), GMIME_OBJECT(mixta.get()));
    } else {
        g_mime_message_set_mime_part(msg.get(), GMIME_OBJECT(alternativa.get()));
    }

    // Serialise with CRLF line ends, ready for DATA.
    GMimeFormatOptions* opciones = g_mime_format_options_new();
    // The DOS newline format writes CRLF everywhere, as SMTP DATA requires; dot-stuffing is left
    // to the caller.
    g_mime_format_options_set_newline_format(opciones, GMIME_NEWLINE_FORMAT_DOS);
    Ref<GMimeStream> salida(g_mime_stream_mem_new());
    g_mime_object_write_to_stream(obj, opciones, salida.get());
    g_mime_format_options_free(opciones);
    // The byte array belongs to the memory stream, which is released on return, so its contents
    // are copied into a QByteArray first.
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(salida.get()));

    MensajeMime r;
    r.datos = QByteArray(reinterpret_cast<const char*>(bytes->data), qsizetype(bytes->len));
    // The same id, with angle brackets, that went into the Message-ID header.
    r.message_id = QLatin1Char('<') + id + QLatin1Char('>');
    return r;
}

}  // namespace tessivo::correo
