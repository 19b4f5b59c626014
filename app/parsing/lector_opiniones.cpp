// Readers of the three documents that carry a verdict: the SAT opinion
// (32-D), the IMSS opinion and the INFONAVIT certificate. Each prefers its
// structured source (seal chain, labelled lines) and falls back on a looser
// search of the whole text.
#include "app/parsing/lectores.h"
#include "app/texto/por_hilo.h"
#include "app/texto/texto.h"

#include <QRegularExpression>

namespace tessivo {

namespace {

constexpr auto CI = QRegularExpression::CaseInsensitiveOption;
constexpr auto UNI = QRegularExpression::UseUnicodePropertiesOption;

void tomar_rfc(DocumentoParseado& doc, const std::optional<QString>& rfc) {
    doc.rfc = rfc;
    if (rfc) doc.origen_rfc = OrigenRFC::TEXTO;
}

void rfc_de_respaldo(const QString& texto, DocumentoParseado& doc) {
    if (doc.rfc) return;
    const QStringList r = buscar_rfcs(texto);
    if (!r.isEmpty()) tomar_rfc(doc, r.first());
}

}  // namespace

// ---------------------------------------------------------------- SAT 32-D

namespace opinion_sat {

namespace {

const QString TOKEN_SENTIDO = QStringLiteral("\\b(POSITIVO|NEGATIVA|NEGATIVO|SIN\\s+OPINI[OÓ]N)\\b");
// Lines of the name cell, with the verdict cell's lines among them; never more.
constexpr qsizetype MAX_LINEAS_NOMBRE = 4;

// Applied to the upper-cased text.
const QRegularExpression& re_cadena() {
    TESSIVO_POR_HILO const QRegularExpression re(
        QStringLiteral("\\|\\|\\s*([A-ZÑ&0-9]{12,13})\\s*\\|\\s*([A-Z0-9]+)\\s*\\|\\s*"
                       "([0-9]{2}-[0-9]{2}-[0-9]{4})\\s*\\|\\s*([A-Z])\\s*\\|"),
        UNI);
    return re;
}

// Case-sensitive: in the table the verdict is printed in capitals.
const QRegularExpression& re_token() {
    TESSIVO_POR_HILO const QRegularExpression re(TOKEN_SENTIDO, UNI);
    return re;
}

// The header row of the two-column table: «Nombre, denominación o razón social    Sentido».
struct TablaNombre {
    bool encontrada = false;
    bool con_sentido = false;  // "Sentido" in the header row or a verdict in the cells
    std::optional<QString> nombre;
};

// The name column wraps, and the verdict cell beside it may come out as a line
// of its own between the name's lines («UNIVERSIDAD AUTONOMA DEL ESTADO» /
// «POSITIVO» / «DE QUINTANA ROO ...»): the name is every line under the header
// up to the next row's label, without the verdict words.
TablaNombre tabla_nombre(const QString& texto) {
    TESSIVO_POR_HILO const QRegularExpression etiqueta(QStringLiteral("Nombre,\\s*denominaci[oó]n"), CI | UNI);
    // As printed in the header cell; a letter's «en sentido positivo» is not it.
    TESSIVO_POR_HILO const QRegularExpression sentido(QStringLiteral("\\b(?:Sentido|SENTIDO)\\b"), UNI);
    TESSIVO_POR_HILO const QRegularExpression fila_siguiente(
        QStringLiteral("^(?:RFC\\b|Folio\\b|Fecha\\s+y\\s+hora|Cadena\\s+Original)|\\|\\|"), CI | UNI);
    TablaNombre t;
    const QStringList lineas = texto.split(u'\n');
    for (qsizetype i = 0; i + 1 < lineas.size(); ++i) {
        const auto m = etiqueta.match(lineas[i]);
        if (!m.hasMatch()) continue;
        t.encontrada = true;
        t.con_sentido = sentido.match(lineas[i], m.capturedEnd()).hasMatch();
        QStringList partes;
        for (qsizetype j = i + 1; j < lineas.size() && j <= i + MAX_LINEAS_NOMBRE; ++j) {
            QString l = lineas[j].trimmed();
            if (fila_siguiente.match(l).hasMatch()) break;
            if (re_token().match(l).hasMatch()) {
                t.con_sentido = true;
                l.remove(re_token());
            }
            if (!l.trimmed().isEmpty()) partes.append(l);
        }
        t.nombre = limpiar_razon_social(partes.join(u' '));
        break;
    }
    return t;
}

}  // namespace

bool coincide(const QString& n) {
    const QString p = sin_espacios(n);
    if (p.contains(QLatin1String("SEGURIDADSOCIAL")) || p.contains(QLatin1String("FONDONACIONALDELAVIVIENDA")))
        return false;
    return p.contains(QLatin1String("OPINIONDELCUMPLIMIENTODEOBLIGACIONESFISCALES")) ||
           p.contains(QLatin1String("32-DDELCFF"));
}

// A cover letter quotes the title and the article; only the opinion prints its
// seal chain, or its title over the name-and-verdict table.
bool tiene_forma(const QString& texto, const QString& n) {
    if (re_cadena().match(texto.toUpper()).hasMatch()) return true;
    if (!sin_espacios(n).contains(QLatin1String("OPINIONDELCUMPLIMIENTODEOBLIGACIONESFISCALES"))) return false;
    const TablaNombre t = tabla_nombre(texto);
    return t.encontrada && t.con_sentido;
}

// "OP" as a word of the name, "OPINION", or "32-D" in any spelling.
bool nombre_sugiere(const QString& n) {
    TESSIVO_POR_HILO const QRegularExpression op(QStringLiteral("(?:^|[_\\-\\s.])OP(?=$|[_\\-\\s.])"), UNI);
    TESSIVO_POR_HILO const QRegularExpression d32(QStringLiteral("32[_\\-\\s.]?D(?=$|[_\\-\\s.])"), UNI);
    return op.match(n).hasMatch() || n.contains(QLatin1String("OPINION")) || d32.match(n).hasMatch();
}

void parsear(const QString& texto, DocumentoParseado& doc) {
    doc.tipo = TipoDoc::OPINION_SAT;
    const QString mayus = texto.toUpper();

    const auto mc = re_cadena().match(mayus);
    if (mc.hasMatch()) {
        tomar_rfc(doc, normalizar_rfc(mc.captured(1)));
        doc.folio = mc.captured(2);
        doc.fecha_emision = parsear_fecha(mc.captured(3));
        const QString letra = mc.captured(4);
        doc.sentido = letra == u'P' ? Sentido::POSITIVO : letra == u'N' ? Sentido::NEGATIVO : Sentido::SIN_OPINION;
    }

    rfc_de_respaldo(texto, doc);

    if (!doc.folio) {
        TESSIVO_POR_HILO const QRegularExpression folio(QStringLiteral("\\b([0-9]{2}[A-Z]{2}[0-9]{6,9})\\b"), UNI);
        const auto m = folio.match(mayus);
        if (m.hasMatch()) doc.folio = m.captured(1);
    }

    if (!doc.fecha_emision) {
        TESSIVO_POR_HILO const QRegularExpression fecha(
            QStringLiteral("Fecha\\s+y\\s+hora\\s+de\\s+emisi[oó]n\\s*([^\\n]*)"), CI | UNI);
        const auto m = fecha.match(texto);
        if (m.hasMatch()) doc.fecha_emision = parsear_fecha(m.captured(1));
    }

    if (doc.sentido == Sentido::NO_APLICA) {
        const auto m = re_token().match(mayus);
        if (m.hasMatch()) {
            const QString t = m.captured(1);
            doc.sentido = t == QLatin1String("POSITIVO")           ? Sentido::POSITIVO
                          : t.startsWith(QLatin1String("NEGATIV")) ? Sentido::NEGATIVO
                                                                   : Sentido::SIN_OPINION;
        }
    }

    doc.razon_social = tabla_nombre(texto).nombre;

    if (doc.sentido == Sentido::NEGATIVO)
        doc.avisos.append(QStringLiteral("La opinión del SAT es NEGATIVA."));
    else if (doc.sentido == Sentido::SIN_OPINION)
        doc.avisos.append(QStringLiteral("El SAT no emitió opinión para este RFC."));
}

}  // namespace opinion_sat

// ---------------------------------------------------------------- IMSS

namespace opinion_imss {

namespace {

const QRegularExpression& re_revision() {
    TESSIVO_POR_HILO const QRegularExpression re(
        QStringLiteral("Revisi[oó]n\\s+practicada\\s+el\\s+d[ií]a\\s+([^\\n]*?),\\s*a\\s+las"), CI | UNI);
    return re;
}

const QRegularExpression& re_cadena_opinion() {
    TESSIVO_POR_HILO const QRegularExpression re(QStringLiteral("Opinion\\s*:\\s*([A-ZÑ ]+?)\\s*\\|"), CI | UNI);
    return re;
}

const QRegularExpression& re_trabajadores() {
    TESSIVO_POR_HILO const QRegularExpression re(QStringLiteral("registrado\\(s\\)\\s+([0-9]+)\\s+trabajador"),
                                                 CI | UNI);
    return re;
}

}  // namespace

bool coincide(const QString& n) {
    const QString p = sin_espacios(n);
    return p.contains(QLatin1String("MATERIADESEGURIDADSOCIAL")) ||
           p.contains(QLatin1String("INSTITUTOMEXICANODELSEGUROSOCIAL"));
}

// Contracts and supplier checklists quote the title and even «opinión
// positiva» word for word, and a contract «tiene vigencia hasta el» a date; the
// letter alone prints the verdict inside its seal chain, the review sentence,
// its validity to the second, or the count of registered workers.
bool tiene_forma(const QString& texto, const QString&) {
    TESSIVO_POR_HILO const QRegularExpression vigencia_con_hora(
        QStringLiteral("vigencia\\s+hasta\\s+el\\s+[^\\n]*?,\\s*[0-9]{2}:[0-9]{2}"), CI | UNI);
    return re_cadena_opinion().match(texto).hasMatch() || re_revision().match(texto).hasMatch() ||
           vigencia_con_hora.match(texto).hasMatch() || re_trabajadores().match(texto).hasMatch();
}

bool nombre_sugiere(const QString& n) { return n.contains(QLatin1String("IMSS")); }

void parsear(const QString& texto, DocumentoParseado& doc) {
    doc.tipo = TipoDoc::OPINION_IMSS;

    TESSIVO_POR_HILO const QRegularExpression rfc(
        QStringLiteral("(?:Clave\\s+de\\s+)?R\\.?\\s*F\\.?\\s*C\\.?\\s*:\\s*([A-ZÑ&0-9]{12,13})"), CI | UNI);
    const auto mr = rfc.match(texto);
    if (mr.hasMatch()) tomar_rfc(doc, normalizar_rfc(mr.captured(1)));
    rfc_de_respaldo(texto, doc);

    TESSIVO_POR_HILO const QRegularExpression folio(QStringLiteral("Folio\\s*:\\s*([A-Z0-9-]+)"), CI | UNI);
    const auto mf = folio.match(texto);
    if (mf.hasMatch()) doc.folio = mf.captured(1);

    TESSIVO_POR_HILO const QRegularExpression linea_fecha(QStringLiteral("^[^\\S\\n]*FECHA[^\\S\\n]*:\\s*([^\\n]*)"),
                                                          CI | UNI | QRegularExpression::MultilineOption);
    const auto md = linea_fecha.match(texto);
    if (md.hasMatch()) {
        doc.fecha_emision = parsear_fecha(md.captured(1));
    } else {
        const auto m = re_revision().match(texto);
        if (m.hasMatch()) doc.fecha_emision = parsear_fecha(m.captured(1));
    }

    TESSIVO_POR_HILO const QRegularExpression vigencia(
        QStringLiteral("vigencia\\s+hasta\\s+el\\s+([^\\n]*?)(?=,|\\.|\\s+[0-9]{2}:[0-9]{2})"), CI | UNI);
    const auto mv = vigencia.match(texto);
    if (mv.hasMatch()) doc.fecha_vigencia = parsear_fecha(mv.captured(1));

    TESSIVO_POR_HILO const QRegularExpression nombre(
        QStringLiteral("Nombre,?\\s*Denominaci[oó]n\\s+o\\s+Raz[oó]n\\s+Social\\s*:\\s*([^\\n]*)"), CI | UNI);
    const auto mn = nombre.match(texto);
    doc.razon_social = mn.hasMatch() ? limpiar_razon_social(mn.captured(1)) : std::nullopt;

    TESSIVO_POR_HILO const QRegularExpression prosa(
        QStringLiteral("opini[oó]n\\s+(Positiva|Negativa|Sin\\s+opini[oó]n)"), CI | UNI);
    std::optional<QString> palabra;
    if (const auto m = re_cadena_opinion().match(texto); m.hasMatch())
        palabra = m.captured(1);
    else if (const auto p = prosa.match(texto); p.hasMatch())
        palabra = p.captured(1);
    if (!palabra) {
        doc.sentido = Sentido::SIN_OPINION;
    } else {
        const QString w = palabra->trimmed().toUpper();
        doc.sentido = w.startsWith(QLatin1String("POSITIV"))   ? Sentido::POSITIVO
                      : w.startsWith(QLatin1String("NEGATIV")) ? Sentido::NEGATIVO
                                                               : Sentido::SIN_OPINION;
    }

    if (const auto m = re_trabajadores().match(texto); m.hasMatch())
        doc.avisos.append(m.captured(1) + QStringLiteral(" trabajadores activos ante el IMSS."));

    if (doc.sentido == Sentido::NEGATIVO) doc.avisos.append(QStringLiteral("La opinión del IMSS es NEGATIVA."));
    if (doc.fecha_emision && doc.fecha_vigencia && *doc.fecha_emision == *doc.fecha_vigencia)
        doc.avisos.append(QStringLiteral("Vigencia de un solo día (vence a las 23:59 del mismo día)."));
}

}  // namespace opinion_imss

// ---------------------------------------------------------------- INFONAVIT

namespace infonavit {

namespace {

const QRegularExpression& re_folio() {
    TESSIVO_POR_HILO const QRegularExpression re(QStringLiteral("Folio\\s*:\\s*([0-9]+/[0-9]{4})"), CI | UNI);
    return re;
}

const QRegularExpression& re_con_adeudo() {
    TESSIVO_POR_HILO const QRegularExpression re(QStringLiteral("\\bcon\\s*adeudo\\b"), CI | UNI);
    return re;
}

const QRegularExpression& re_sin_adeudo() {
    TESSIVO_POR_HILO const QRegularExpression re(QStringLiteral("\\bsin\\s*adeudo\\b"), CI | UNI);
    return re;
}

const QRegularExpression& re_vigencia() {
    TESSIVO_POR_HILO const QRegularExpression re(QStringLiteral("vigencia\\s*de\\s*([0-9]{1,3})\\s*d[ií]as"), CI | UNI);
    return re;
}

}  // namespace

bool coincide(const QString& n) {
    return n.contains(QLatin1String("INFONAVIT")) ||
           sin_espacios(n).contains(QLatin1String("FONDONACIONALDELAVIVIENDA"));
}

// Payroll receipts («Crédito INFONAVIT»), privacy notices and prospectuses
// name the institute; the certificate prints its folio over the year, its
// statement on the debt and its validity in days.
bool tiene_forma(const QString& texto, const QString&) {
    return re_folio().match(texto).hasMatch() || re_con_adeudo().match(texto).hasMatch() ||
           re_sin_adeudo().match(texto).hasMatch() || re_vigencia().match(texto).hasMatch();
}

bool nombre_sugiere(const QString& n) { return n.contains(QLatin1String("INFONAVIT")); }

void parsear(const QString& texto, DocumentoParseado& doc) {
    doc.tipo = TipoDoc::OPINION_INFONAVIT;

    TESSIVO_POR_HILO const QRegularExpression rfc(QStringLiteral("\\bRFC\\s*:\\s*([A-ZÑ&0-9]{12,13})\\b"), CI | UNI);
    if (const auto m = rfc.match(texto); m.hasMatch()) tomar_rfc(doc, normalizar_rfc(m.captured(1)));
    rfc_de_respaldo(texto, doc);

    if (const auto m = re_folio().match(texto); m.hasMatch()) doc.folio = m.captured(1);

    const QString fecha_re = QStringLiteral("([0-9]{1,2}\\s+de\\s+[A-Za-zñÑ]+\\s+de\\s+[0-9]{4})");
    TESSIVO_POR_HILO const QRegularExpression lugar_fecha(QStringLiteral(",\\s*a\\s+") + fecha_re, CI | UNI);
    TESSIVO_POR_HILO const QRegularExpression registrada(QStringLiteral("registrada\\s+el\\s+d[ií]a\\s+") + fecha_re,
                                                         CI | UNI);
    if (const auto m = lugar_fecha.match(texto); m.hasMatch())
        doc.fecha_emision = parsear_fecha(m.captured(1));
    else if (const auto r = registrada.match(texto); r.hasMatch())
        doc.fecha_emision = parsear_fecha(r.captured(1));

    TESSIVO_POR_HILO const QRegularExpression nombre(
        QStringLiteral("Nombre\\s+o\\s+Raz[oó]n\\s+Social\\s*:\\s*([^\\n]*)"), CI | UNI);
    const auto mn = nombre.match(texto);
    doc.razon_social = mn.hasMatch() ? limpiar_razon_social(mn.captured(1)) : std::nullopt;

    doc.sentido = re_con_adeudo().match(texto).hasMatch()   ? Sentido::NEGATIVO
                  : re_sin_adeudo().match(texto).hasMatch() ? Sentido::POSITIVO
                                                            : Sentido::SIN_OPINION;

    if (const auto m = re_vigencia().match(texto); m.hasMatch() && doc.fecha_emision)
        doc.fecha_vigencia = doc.fecha_emision->addDays(m.captured(1).toInt());

    TESSIVO_POR_HILO const QRegularExpression trabajadores(QStringLiteral("con\\s+([0-9]+)\\s+trabajador"), CI | UNI);
    if (const auto m = trabajadores.match(texto); m.hasMatch())
        doc.avisos.append(m.captured(1) + QStringLiteral(" trabajadores activos ante el INFONAVIT."));

    if (doc.sentido == Sentido::NEGATIVO)
        doc.avisos.append(QStringLiteral("La constancia del INFONAVIT reporta adeudo."));
}

}  // namespace infonavit

}  // namespace tessivo
