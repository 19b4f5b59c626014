/*
 * Keeps the confidentiality notice in the configuration store and turns it into an HTML block.
 * Each AvisoService method that returns a notice opens a session, writes through ConfigRepo when
 * it changes something, and then reads the notice back with leer in that same session. Missing
 * keys fall back to the factory title and text and to active. Seeding is marked by its own key, so
 * the factory notice is installed only once. html then renders a notice as a titled block of
 * escaped paragraphs.
 */
#include "app/core/aviso.h"

#include "app/branding.h"
#include "app/data/repos.h"

#include <QRegularExpression>

namespace tessivo {

namespace aviso {
const QString TITULO_DEFECTO = QStringLiteral("AVISO DE CONFIDENCIALIDAD Y CONFIABILIDAD");
const QString TEXTO_DEFECTO = QStringLiteral(
    "La información contenida en los correos electrónicos pertenecientes a ORLESA y/o cualquier archivo "
    "contenido en ellos, es confidencial y/o legalmente privilegiada y para el uso único y exclusivo del "
    "destinatario, por lo que se prohíbe el uso, reproducción, retransmisión o divulgación no autorizada, "
    "parcial o total, de su contenido. Si usted ha recibido un mensaje por error, por favor notifíquelo al "
    "remitente, bórrelo de inmediato y en forma permanente, junto con cualquier copia digital o impresa, así "
    "como cualquier archivo anexo al mismo.\n"
    "\n"
    "Tome en cuenta que el mensaje contenido en el presente y sus anexos no implica la existencia de ningún "
    "convenio o firma vinculante implícita, a menos que en el contenido exista declaración expresa en tal "
    "sentido.");
}  // namespace aviso

namespace {

// Turns every run of white space into one space and trims the ends: "a \n\t b " becomes "a b".
QString colapsar(const QString& s) {
    // Unicode white space too: text pasted from a word processor brings
    // no-break and em spaces.
    static const QRegularExpression blancos(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    QString r = s;
    r.replace(blancos, QStringLiteral(" "));
    return r.trimmed();
}

// The ampersand must be replaced first; if it went after "<", the "&lt;" just written would become
// "&amp;lt;".
QString escapar(const QString& s) {
    QString r = s;
    r.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    r.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    r.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    return r;
}

Aviso leer(ConfigRepo& cfg) {
    Aviso a;
    // Only the exact stored text "1" counts as on. An absent key defaults to "1", so a fresh store
    // shows the notice.
    a.activo = cfg.obtener(QString::fromLatin1(aviso::CLAVE_ACTIVO), QStringLiteral("1")) == QLatin1String("1");
    a.titulo = cfg.obtener(QString::fromLatin1(aviso::CLAVE_TITULO), aviso::TITULO_DEFECTO);
    a.texto = cfg.obtener(QString::fromLatin1(aviso::CLAVE_TEXTO), aviso::TEXTO_DEFECTO);
    return a;
}

const char* bandera(bool b) { return b ? "1" : "0"; }

}  // namespace

// A non-blank title alone, or a non-blank text alone, is enough.
bool Aviso::disponible() const { return activo && (!texto.trimmed().isEmpty() || !titulo.trimmed().isEmpty()); }

QStringList Aviso::parrafos() const {
    QString t = texto;
    // CRLF is reduced to LF first, so that blank lines pasted from Windows text ("\r\n\r\n") also
    // split paragraphs.
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    QStringList r;
    // "A\n\nB\n\n\nC" splits into "A", "B" and "\nC", and the last collapses to "C". Pieces that
    // are empty or blank, such as those from four line feeds, are dropped below.
    for (const QString& pieza : t.split(QLatin1String("\n\n"))) {
        const QString p = colapsar(pieza);
        if (!p.isEmpty()) r << p;
    }
    return r;
}

bool Aviso::es_el_de_fabrica() const {
    // The title only has its ends trimmed, while the text is compared with its white space
    // collapsed, so rewrapped factory text still counts as factory.
    return titulo.trimmed() == aviso::TITULO_DEFECTO && colapsar(texto) == colapsar(aviso::TEXTO_DEFECTO);
}

Aviso AvisoService::cargar() const {
    return session_lectura([](Sesion& s) {
        ConfigRepo cfg(s);
        return leer(cfg);
    });
}

Aviso AvisoService::guardar(const QString& titulo, const QString& texto, bool activo) const {
    return session_scope([&](Sesion& s) {
        ConfigRepo cfg(s);
        // All three keys go in one call, with title and text stored trimmed.
        cfg.fijar_varios(std::vector<std::pair<QString, QString>>{
            {QString::fromLatin1(aviso::CLAVE_TITULO), titulo.trimmed()},
            {QString::fromLatin1(aviso::CLAVE_TEXTO), texto.trimmed()},
            {QString::fromLatin1(aviso::CLAVE_ACTIVO), QString::fromLatin1(bandera(activo))},
        });
        // Re-read in the same session, so the caller gets the stored values, trimmed ones
        // included.
        return leer(cfg);
    });
}

Aviso AvisoService::activar(bool activo) const {
    return session_scope([&](Sesion& s) {
        ConfigRepo cfg(s);
        cfg.fijar(QString::fromLatin1(aviso::CLAVE_ACTIVO), QString::fromLatin1(bandera(activo)));
        return leer(cfg);
    });
}

Aviso AvisoService::restaurar() const {
    return session_scope([](Sesion& s) {
        ConfigRepo cfg(s);
        // Only title and text are reset; CLAVE_ACTIVO keeps whatever value it had.
        cfg.fijar(QString::fromLatin1(aviso::CLAVE_TITULO), aviso::TITULO_DEFECTO);
        cfg.fijar(QString::fromLatin1(aviso::CLAVE_TEXTO), aviso::TEXTO_DEFECTO);
        return leer(cfg);
    });
}

bool AvisoService::sembrar_si_hace_falta() const {
    // Read first: the write lock is taken only on the one start that seeds.
    const bool hecho = session_lectura([](Sesion& s) {
        return ConfigRepo(s).obtener(QString::fromLatin1(aviso::CLAVE_SEMILLA)) == QLatin1String("1");
    });
    if (hecho) return false;
    return session_scope([](Sesion& s) {
        ConfigRepo cfg(s);
        // Checked again under the write session: another start may have seeded between the read
        // above and this point.
        if (cfg.obtener(QString::fromLatin1(aviso::CLAVE_SEMILLA)) == QLatin1String("1")) return false;
        cfg.fijar(QString::fromLatin1(aviso::CLAVE_TITULO), aviso::TITULO_DEFECTO);
        cfg.fijar(QString::fromLatin1(aviso::CLAVE_TEXTO), aviso::TEXTO_DEFECTO);
        cfg.fijar(QString::fromLatin1(aviso::CLAVE_ACTIVO), QStringLiteral("1"));
        // The seed flag is written last, together with the notice, in the same unit of work.
        cfg.fijar(QString::fromLatin1(aviso::CLAVE_SEMILLA), QStringLiteral("1"));
        return true;
    });
}

QString html(const Aviso& a) {
    if (!a.disponible()) return {};
    // Both the title and the paragraphs share this style and differ only in their margins and
    // weight.
    const QString base = QStringLiteral("font-family:%1;font-size:10.5px;line-height:1.5;color:%2;")
                             .arg(QLatin1String(branding::FAMILIA_CORREO), QLatin1String(branding::TEXTO_SUAVE_CORREO));
    QString r = QStringLiteral("<div style=\"margin-top:16px;padding-top:10px;border-top:1px solid %1;\">")
                    .arg(QLatin1String(branding::BORDE));
    const QString titulo = a.titulo.trimmed();
    // A blank title writes no title paragraph; the paragraphs may still follow.
    if (!titulo.isEmpty())
        r += QStringLiteral("<p style=\"") + base +
             QStringLiteral("margin:0 0 5px 0;font-weight:700;letter-spacing:0.3px;\">") + escapar(titulo) +
             QStringLiteral("</p>");
    for (const QString& p : a.parrafos())
        r += QStringLiteral("<p style=\"") + base + QStringLiteral("margin:0 0 6px 0;\">") + escapar(p) +
             QStringLiteral("</p>");
    r += QStringLiteral("</div>");
    return r;
}

}  // namespace tessivo
