/*
 * Builds the factory email templates from a table of texts and installs them into a database,
 * keeping a record of what was seeded in the config table. Each Texto is rendered by cuerpo twice:
 * once as the current HTML with conditional blocks, which becomes PLANTILLAS, and once as the
 * earlier text, byte for byte, so cuerpos_reemplazados can pair old and new bodies.
 * sembrar_si_hace_falta first checks in a read session whether any name is missing or any stored
 * body is outdated. Only then, in one write unit of work, it creates the missing templates,
 * upgrades untouched old bodies, and records the seeded names and the flag.
 */
#include "app/data/semillas.h"

#include "app/branding.h"
#include "app/data/db.h"
#include "app/data/repos.h"
#include "app/data/sql_interno.h"

#include <algorithm>
#include <optional>
#include <set>

namespace tessivo::semillas {

namespace {

// One text of a body: as first installed (`antes`), as written now when it
// changed (`ahora`), and the variable that must not be empty for it to show
// (`si`): a document's line is only there when that document is attached,
// never "emitida el ." for a document that is missing.
struct Linea {
    const char* antes;
    // Null when the text never changed: both renderings then use `antes`, so this line alone never
    // makes the old and new bodies differ.
    const char* ahora = nullptr;
    // Applied only to the current rendering; the old rendering has no condition, so a line with
    // `si` makes the two bodies differ even when `ahora` is null.
    const char* si = nullptr;
};

// One factory template. Its header fields are copied into a Plantilla by PLANTILLAS, and `docs`
// goes through fijar_docs_requeridos. `intro` and `nota` become paragraphs and `lista` becomes one
// bulleted list, placed between a fixed greeting and a fixed closing.
struct Texto {
    const char* nombre;
    const char* categoria;
    const char* asunto;
    std::vector<TipoDoc> docs;
    bool adjuntos_libres;
    std::vector<Linea> intro;
    std::vector<Linea> lista;
    std::vector<Linea> nota;
};

// Inline style for a paragraph or list item. For example, estilo("0 0 12px 0") gives "margin:0 0
// 12px 0;font-family:…;font-size:14px;color:…;", with the font and color taken from branding.
QString estilo(const char* margen) {
    return QStringLiteral("margin:%1;font-family:%2;font-size:14px;color:%3;")
        .arg(QLatin1String(margen), QString::fromUtf8(branding::FAMILIA_CORREO), QString::fromUtf8(branding::TEXTO));
}

QString parrafo(const QString& t) { return QStringLiteral("<p style=\"%1\">%2</p>").arg(estilo("0 0 12px 0"), t); }

// The body as installed now, or (`actual` false) as the first versions
// installed it, byte for byte.
QString cuerpo(const Texto& t, bool actual) {
    // With `actual` false, `ahora` is ignored even when set, which reproduces the earlier text.
    auto texto = [actual](const Linea& l) { return QString::fromUtf8(actual && l.ahora ? l.ahora : l.antes); };
    auto condicion = [actual](const Linea& l, const QString& html) {
        if (!actual || !l.si) return html;
        return QStringLiteral("{% if ") + QLatin1String(l.si) + QStringLiteral(" %}") + html +
               QStringLiteral("{% endif %}");
    };
    // The greeting, the closings, estilo and the markup are shared by both renderings. Changing
    // any byte of them changes the old body as well, so stored untouched bodies would stop
    // matching `antes` and would never be corrected.
    QString html = parrafo(QStringLiteral("¡Buen día!"));
    for (const Linea& p : t.intro) html += condicion(p, parrafo(texto(p)));
    // An empty `lista` emits no <ul> at all; "Declaraciones mensuales", for example, is just the
    // greeting, one paragraph and the closings.
    if (!t.lista.empty()) {
        html += QStringLiteral("<ul style=\"padding-left:20px;margin:0 0 12px 0;\">");
        for (const Linea& li : t.lista)
            html += condicion(li, QStringLiteral("<li style=\"%1\">%2</li>").arg(estilo("0 0 6px 0"), texto(li)));
        html += QStringLiteral("</ul>");
    }
    for (const Linea& p : t.nota) html += condicion(p, parrafo(texto(p)));
    html += parrafo(QStringLiteral("Quedamos atentas a cualquier duda o comentario al respecto."));
    html += parrafo(QStringLiteral("Saludos cordiales."));
    return html;
}

// Shared by the two combined templates; it has no `ahora`, so it reads the same in both
// renderings.
const char* const INTRO_PERIODO =
    "Le compartimos los documentos fiscales de {{ razon_social }}, con RFC {{ rfc }}, "
    "correspondientes a {{ periodo }}:";

// Built once per process. Its order is the order of PLANTILLAS and so the order in which missing
// templates are inserted.
const std::vector<Texto>& textos() {
    static const std::vector<Texto> t = {
        {"Constancia de Situación Fiscal (SAT)",
         "Individual",
         "Constancia de Situación Fiscal — {{ razon_social }}",
         {TipoDoc::CSF},
         false,
         {{"Le adjuntamos la <b>Constancia de Situación Fiscal</b> de {{ razon_social }}, con RFC "
           "{{ rfc }}, emitida por el SAT el {{ fecha_csf }}.",
           "Le adjuntamos la <b>Constancia de Situación Fiscal</b> de {{ razon_social }}, con RFC "
           "{{ rfc }}{% if fecha_csf %}, emitida por el SAT el {{ fecha_csf }}{% endif %}."}},
         {},
         {}},
        {"Opinión de Cumplimiento 32-D (SAT)",
         "Individual",
         "Opinión de cumplimiento del SAT — {{ razon_social }}",
         {TipoDoc::OPINION_SAT},
         false,
         {{"Le adjuntamos la <b>Opinión del cumplimiento de obligaciones fiscales</b> (artículo "
           "32-D del CFF) de {{ razon_social }}, con RFC {{ rfc }}."}},
         {{"Fecha de emisión: {{ fecha_opinion_sat }}", nullptr, "fecha_opinion_sat"},
          {"Sentido: <b>{{ sentido_sat }}</b>", nullptr, "sentido_sat"},
          {"Folio: {{ folio_sat }}", nullptr, "folio_sat"}},
         {}},
        {"Opinión de Cumplimiento (IMSS)",
         "Individual",
         "Opinión de cumplimiento del IMSS — {{ razon_social }}",
         {TipoDoc::OPINION_IMSS},
         false,
         {{"Le adjuntamos la <b>Opinión del cumplimiento de obligaciones fiscales en materia de "
           "Seguridad Social</b>, emitida por el IMSS a nombre de {{ razon_social }}, con RFC "
           "{{ rfc }}."}},
         {{"Fecha de emisión: {{ fecha_opinion_imss }}", nullptr, "fecha_opinion_imss"},
          {"Sentido: <b>{{ sentido_imss }}</b>", nullptr, "sentido_imss"}},
         {{"Le recordamos que este documento tiene una <b>vigencia de un solo día</b>: pierde "
           "validez a las 23:59 horas de la fecha en que fue emitido."}}},
        {"Constancia de Situación Fiscal (INFONAVIT)",
         "Individual",
         "Constancia del INFONAVIT — {{ razon_social }}",
         {TipoDoc::OPINION_INFONAVIT},
         false,
         {{"Le adjuntamos la <b>Constancia de Situación Fiscal en materia de aportaciones "
           "patronales y entero de descuentos</b> emitida por el INFONAVIT a nombre de "
           "{{ razon_social }}, con RFC {{ rfc }}."}},
         {{"Fecha de emisión: {{ fecha_opinion_infonavit }}", nullptr, "fecha_opinion_infonavit"},
          {"Sentido: <b>{{ sentido_infonavit }}</b>", nullptr, "sentido_infonavit"},
          {"Folio: {{ folio_infonavit }}", nullptr, "folio_infonavit"}},
         {{"Este documento tiene una <b>vigencia de 30 días naturales</b> a partir de su "
           "expedición."}}},
        {"Opinión de Cumplimiento y Constancia de Situación Fiscal",
         "Combinada",
         "Documentos fiscales de {{ periodo }} — {{ razon_social }}",
         {TipoDoc::CSF, TipoDoc::OPINION_SAT},
         false,
         {{INTRO_PERIODO}},
         // An attached opinion always has its sense; its date and folio may be unknown.
         {{"<b>Constancia de Situación Fiscal</b>, emitida el {{ fecha_csf }}.", nullptr, "fecha_csf"},
          {"<b>Opinión de cumplimiento 32-D</b> del {{ fecha_opinion_sat }}, con sentido "
           "{{ sentido_sat }} y folio {{ folio_sat }}.",
           "<b>Opinión de cumplimiento 32-D</b>{% if fecha_opinion_sat %} del {{ fecha_opinion_sat }}{% endif %}, "
           "con sentido {{ sentido_sat }}{% if folio_sat %} y folio {{ folio_sat }}{% endif %}.",
           "sentido_sat"}},
         {}},
        {"Documentos fiscales del periodo (los 4)",
         "Combinada",
         "Documentos fiscales de {{ periodo }} — {{ razon_social }}",
         {TipoDoc::CSF, TipoDoc::OPINION_SAT, TipoDoc::OPINION_IMSS, TipoDoc::OPINION_INFONAVIT},
         false,
         {{INTRO_PERIODO}},
         {{"<b>Constancia de Situación Fiscal (SAT)</b>, emitida el {{ fecha_csf }}.", nullptr, "fecha_csf"},
          {"<b>Opinión de cumplimiento 32-D (SAT)</b> del {{ fecha_opinion_sat }}, con sentido "
           "{{ sentido_sat }} y folio {{ folio_sat }}.",
           "<b>Opinión de cumplimiento 32-D (SAT)</b>{% if fecha_opinion_sat %} del {{ fecha_opinion_sat }}"
           "{% endif %}, con sentido {{ sentido_sat }}{% if folio_sat %} y folio {{ folio_sat }}{% endif %}.",
           "sentido_sat"},
          {"<b>Opinión de cumplimiento (IMSS)</b> del {{ fecha_opinion_imss }}, con sentido "
           "{{ sentido_imss }}.",
           "<b>Opinión de cumplimiento (IMSS)</b>{% if fecha_opinion_imss %} del {{ fecha_opinion_imss }}"
           "{% endif %}, con sentido {{ sentido_imss }}.",
           "sentido_imss"},
          {"<b>Constancia de Situación Fiscal (INFONAVIT)</b> del {{ fecha_opinion_infonavit }}, "
           "con sentido {{ sentido_infonavit }}.",
           "<b>Constancia de Situación Fiscal (INFONAVIT)</b>{% if fecha_opinion_infonavit %} del "
           "{{ fecha_opinion_infonavit }}{% endif %}, con sentido {{ sentido_infonavit }}.",
           "sentido_infonavit"}},
         {{"Tenga presente que la opinión del IMSS es válida únicamente el día en que se emite y "
           "la constancia del INFONAVIT durante 30 días naturales."}}},
        {"Líneas de pago IMSS, ISR retenciones e ISN",
         "Mensual",
         "Líneas de pago de {{ periodo }} — {{ razon_social }}",
         {},
         false,
         {{"Te adjuntamos las líneas de pago correspondientes a:"}},
         {{"Formato de pago de <b>cuotas IMSS</b>. Adjuntamos cédula de determinación de cuotas "
           "únicamente de carácter informativo."},
          {"Formato de pago de <b>Impuesto sobre nóminas</b>."},
          {"Formato de pago de <b>ISR retenciones por salarios</b>."}},
         {}},
        {"Declaraciones mensuales",
         "Mensual",
         "Declaraciones de {{ periodo }} — {{ razon_social }}",
         {},
         true,
         {{"Le compartimos las declaraciones de {{ razon_social }}, con RFC {{ rfc }}, "
           "correspondientes a {{ periodo }}. Los archivos van adjuntos a este correo."}},
         {},
         {}},
    };
    return t;
}

}  // namespace

// Used by aplicadas only when the name list is absent and the flag is "1". Only "Líneas de pago
// IMSS, ISR retenciones e ISN" is also a current factory name. The other current names are
// therefore not counted as seeded, and they are created unless a template of that name exists.
QStringList nombres_heredados() {
    return {QStringLiteral("Solo Constancia de Situación Fiscal"),
            QStringLiteral("Líneas de pago IMSS, ISR retenciones e ISN"),
            QStringLiteral("Documentos fiscales del periodo"),
            QStringLiteral("Opiniones de cumplimiento SAT, IMSS e INFONAVIT")};
}

// Computed lazily on the first call and kept for the process. Every entry has id 0, so
// PlantillaRepo::guardar inserts it rather than updating.
const std::vector<Plantilla>& PLANTILLAS() {
    static const std::vector<Plantilla> lista = [] {
        std::vector<Plantilla> r;
        for (const Texto& t : textos()) {
            Plantilla p;
            p.nombre = QString::fromUtf8(t.nombre);
            p.categoria = QString::fromUtf8(t.categoria);
            p.asunto = QString::fromUtf8(t.asunto);
            p.cuerpo_html = cuerpo(t, true);
            p.fijar_docs_requeridos(t.docs);
            // An empty JSON list.
            p.variables_detectadas_json = QStringLiteral("[]");
            p.incluir_firma = true;
            p.adjuntos_libres = t.adjuntos_libres;
            p.version = 1;
            r.push_back(p);
        }
        return r;
    }();
    return lista;
}

// Only Textos with some line that has `ahora` or `si` yield a pair. The 32-D template does,
// because its list lines gain if-blocks. "Declaraciones mensuales" does not, because its two
// renderings are identical.
std::vector<std::pair<QString, QString>> cuerpos_reemplazados() {
    std::vector<std::pair<QString, QString>> r;
    for (const Texto& t : textos()) {
        QString antes = cuerpo(t, false);
        QString ahora = cuerpo(t, true);
        if (antes != ahora) r.emplace_back(std::move(antes), std::move(ahora));
    }
    return r;
}

}  // namespace tessivo::semillas

namespace tessivo {

namespace {

// The body a stored template should now have: the current factory body when
// it still holds, byte for byte, a factory body an earlier version
// installed (so the user never edited it), else nothing.
std::optional<QString> cuerpo_corregido(const QString& guardado) {
    // The pairs are built once, on the first call, and reused for every stored template.
    static const auto reemplazos = semillas::cuerpos_reemplazados();
    // Exact QString equality: one changed character, even whitespace, means no match, and the body
    // is left as the user has it.
    for (const auto& [antes, ahora] : reemplazos)
        if (guardado == antes) return ahora;
    return std::nullopt;
}

// The factory names this database already had, from its bookkeeping.
std::set<QString> aplicadas(ConfigRepo& config) {
    using namespace semillas;
    std::set<QString> r;
    // A missing key or a stored empty value both take the legacy branch below.
    const QString guardadas = config.obtener(QString::fromLatin1(CLAVE_APLICADAS));
    if (!guardadas.isEmpty()) {
        // Damaged bookkeeping counts as nothing seeded (free names come back).
        if (auto lista = sqlx::leer_json_lista(guardadas)) r.insert(lista->begin(), lista->end());
    } else if (config.obtener(QString::fromLatin1(CLAVE_SEMILLA)) == QLatin1String("1")) {
        // Legacy state: only the flag was set, so the names seeded then are inferred from
        // nombres_heredados.
        for (const QString& n : semillas::nombres_heredados()) r.insert(n);
    }
    return r;
}

}  // namespace

// Returns only the number of templates inserted; corrected bodies are not counted.
int sembrar_si_hace_falta() {
    using namespace semillas;
    // Looked at first without the write lock: on most starts there is nothing
    // to do, and a start must not wait for another process that is writing.
    const bool al_dia = session_lectura([](Sesion& s) {
        ConfigRepo config(s);
        // No name list means the bookkeeping predates it or seeding never ran, so the write path
        // runs and writes the list.
        if (config.obtener(QString::fromLatin1(CLAVE_APLICADAS)).isEmpty()) return false;
        const std::set<QString> hechas = aplicadas(config);
        for (const Plantilla& fabrica : PLANTILLAS())
            if (!hechas.count(fabrica.nombre)) return false;
        if (config.obtener(QString::fromLatin1(CLAVE_SEMILLA)) != QLatin1String("1")) return false;
        // Reads every stored template body, so a single untouched old body is enough to send the
        // start through the write path.
        for (const Plantilla& p : PlantillaRepo(s).listar())
            if (cuerpo_corregido(p.cuerpo_html)) return false;
        return true;
    });
    // Nothing is written and no write lock is taken on this path.
    if (al_dia) return 0;
    // The decision is recomputed inside the write unit of work, because another process may have
    // seeded between the read check and this point.
    return session_scope([](Sesion& s) {
        ConfigRepo config(s);
        PlantillaRepo plantillas(s);
        std::set<QString> hechas = aplicadas(config);

        int creadas = 0;
        for (const Plantilla& fabrica : PLANTILLAS()) {
            // A name is recorded as applied before checking whether it exists. A user template of
            // the same name is therefore kept and never overwritten, and a factory template the
            // user later deletes is not created again.
            if (hechas.count(fabrica.nombre)) continue;
            hechas.insert(fabrica.nombre);
            if (plantillas.por_nombre(fabrica.nombre)) continue;
            // A copy, because guardar fills in the id and the static list must keep id 0.
            Plantilla p = fabrica;
            plantillas.guardar(p);
            ++creadas;
        }

        // Factory bodies left as installed take the corrected text; a body
        // the user changed in any way is theirs and stays.
        for (Plantilla& p : plantillas.listar()) {
            // guardar on an existing row raises its version by one and writes every column, not
            // only the body.
            if (auto corregido = cuerpo_corregido(p.cuerpo_html)) {
                p.cuerpo_html = std::move(*corregido);
                plantillas.guardar(p);
            }
        }

        QStringList nombres(hechas.begin(), hechas.end());
        std::sort(nombres.begin(), nombres.end(), sqlx::menor_por_codigo);
        config.fijar(QString::fromLatin1(CLAVE_APLICADAS), sqlx::json_lista(nombres, false));
        // Set on every run because al_dia requires it to be "1" as well as the list to be
        // complete.
        config.fijar(QString::fromLatin1(CLAVE_SEMILLA), QStringLiteral("1"));
        return creadas;
    });
}

}  // namespace tessivo
