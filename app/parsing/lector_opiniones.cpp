// Readers of the three documents that carry a verdict: the SAT opinion
// (32-D), the IMSS opinion and the INFONAVIT certificate. Each prefers its
// structured source (seal chain, labelled lines) and falls back on a looser
// search of the whole text.
#include "app/parsing/lectores.h"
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

} // namespace

// ---------------------------------------------------------------- SAT 32-D

namespace opinion_sat {

namespace {
const QString TOKEN_SENTIDO = QStringLiteral("\\b(POSITIVO|NEGATIVA|NEGATIVO|SIN\\s+OPINI[OÓ]N)\\b");
}

bool coincide(const QString& n) {
    if (n.contains(QLatin1String("SEGURIDAD SOCIAL")) ||
        n.contains(QLatin1String("FONDO NACIONAL DE LA VIVIENDA")))
        return false;
    return n.contains(QLatin1String("OPINION DEL CUMPLIMIENTO DE OBLIGACIONES FISCALES")) ||
           n.contains(QLatin1String("32-D DEL CFF"));
}

void parsear(const QString& texto, DocumentoParseado& doc) {
    doc.tipo = TipoDoc::OPINION_SAT;
    const QString mayus = texto.toUpper();

    thread_local const QRegularExpression cadena(
        QStringLiteral("\\|\\|\\s*([A-ZÑ&0-9]{12,13})\\s*\\|\\s*([A-Z0-9]+)\\s*\\|\\s*"
                       "([0-9]{2}-[0-9]{2}-[0-9]{4})\\s*\\|\\s*([A-Z])\\s*\\|"),
        UNI);
    const auto mc = cadena.match(mayus);
    if (mc.hasMatch()) {
        tomar_rfc(doc, normalizar_rfc(mc.captured(1)));
        doc.folio = mc.captured(2);
        doc.fecha_emision = parsear_fecha(mc.captured(3));
        const QString letra = mc.captured(4);
        doc.sentido = letra == u'P'   ? Sentido::POSITIVO
                      : letra == u'N' ? Sentido::NEGATIVO
                                      : Sentido::SIN_OPINION;
    }

    rfc_de_respaldo(texto, doc);

    if (!doc.folio) {
        thread_local const QRegularExpression folio(
            QStringLiteral("\\b([0-9]{2}[A-Z]{2}[0-9]{6,9})\\b"), UNI);
        const auto m = folio.match(mayus);
        if (m.hasMatch()) doc.folio = m.captured(1);
    }

    if (!doc.fecha_emision) {
        thread_local const QRegularExpression fecha(
            QStringLiteral("Fecha\\s+y\\s+hora\\s+de\\s+emisi[oó]n\\s*([^\\n]*)"), CI | UNI);
        const auto m = fecha.match(texto);
        if (m.hasMatch()) doc.fecha_emision = parsear_fecha(m.captured(1));
    }

    if (doc.sentido == Sentido::NO_APLICA) {
        thread_local const QRegularExpression token(TOKEN_SENTIDO, UNI);
        const auto m = token.match(mayus);
        if (m.hasMatch()) {
            const QString t = m.captured(1);
            doc.sentido = t == QLatin1String("POSITIVO")       ? Sentido::POSITIVO
                          : t.startsWith(QLatin1String("NEGATIV")) ? Sentido::NEGATIVO
                                                                   : Sentido::SIN_OPINION;
        }
    }

    {
        thread_local const QRegularExpression etiqueta(
            QStringLiteral("Nombre,\\s*denominaci[oó]n"), CI | UNI);
        thread_local const QRegularExpression token(TOKEN_SENTIDO, UNI);
        QStringList lineas = texto.split(u'\n');
        for (QString& l : lineas) l = l.trimmed();
        doc.razon_social = std::nullopt;
        for (qsizetype i = 0; i + 1 < lineas.size(); ++i) {
            if (!etiqueta.match(lineas[i]).hasMatch()) continue;
            QString siguiente = lineas[i + 1];
            siguiente.remove(token);
            doc.razon_social = limpiar_razon_social(siguiente);
            break;
        }
    }

    if (doc.sentido == Sentido::NEGATIVO)
        doc.avisos.append(QStringLiteral("La opinion del SAT es NEGATIVA."));
    else if (doc.sentido == Sentido::SIN_OPINION)
        doc.avisos.append(QStringLiteral("El SAT no emitio opinion para este RFC."));
}

} // namespace opinion_sat

// ---------------------------------------------------------------- IMSS

namespace opinion_imss {

bool coincide(const QString& n) {
    return n.contains(QLatin1String("MATERIA DE SEGURIDAD SOCIAL")) ||
           n.contains(QLatin1String("INSTITUTO MEXICANO DEL SEGURO SOCIAL"));
}

void parsear(const QString& texto, DocumentoParseado& doc) {
    doc.tipo = TipoDoc::OPINION_IMSS;

    thread_local const QRegularExpression rfc(
        QStringLiteral("(?:Clave\\s+de\\s+)?R\\.?\\s*F\\.?\\s*C\\.?\\s*:\\s*([A-ZÑ&0-9]{12,13})"),
        CI | UNI);
    const auto mr = rfc.match(texto);
    if (mr.hasMatch()) tomar_rfc(doc, normalizar_rfc(mr.captured(1)));
    rfc_de_respaldo(texto, doc);

    thread_local const QRegularExpression folio(
        QStringLiteral("Folio\\s*:\\s*([A-Z0-9-]+)"), CI | UNI);
    const auto mf = folio.match(texto);
    if (mf.hasMatch()) doc.folio = mf.captured(1);

    thread_local const QRegularExpression linea_fecha(
        QStringLiteral("^[^\\S\\n]*FECHA[^\\S\\n]*:\\s*([^\\n]*)"),
        CI | UNI | QRegularExpression::MultilineOption);
    thread_local const QRegularExpression revision(
        QStringLiteral("Revisi[oó]n\\s+practicada\\s+el\\s+d[ií]a\\s+([^\\n]*?),\\s*a\\s+las"),
        CI | UNI);
    const auto md = linea_fecha.match(texto);
    if (md.hasMatch()) {
        doc.fecha_emision = parsear_fecha(md.captured(1));
    } else {
        const auto m = revision.match(texto);
        if (m.hasMatch()) doc.fecha_emision = parsear_fecha(m.captured(1));
    }

    thread_local const QRegularExpression vigencia(
        QStringLiteral("vigencia\\s+hasta\\s+el\\s+([^\\n]*?)(?=,|\\.|\\s+[0-9]{2}:[0-9]{2})"),
        CI | UNI);
    const auto mv = vigencia.match(texto);
    if (mv.hasMatch()) doc.fecha_vigencia = parsear_fecha(mv.captured(1));

    thread_local const QRegularExpression nombre(
        QStringLiteral("Nombre,?\\s*Denominaci[oó]n\\s+o\\s+Raz[oó]n\\s+Social\\s*:\\s*([^\\n]*)"),
        CI | UNI);
    const auto mn = nombre.match(texto);
    doc.razon_social = mn.hasMatch() ? limpiar_razon_social(mn.captured(1)) : std::nullopt;

    thread_local const QRegularExpression cadena(
        QStringLiteral("Opinion\\s*:\\s*([A-ZÑ ]+?)\\s*\\|"), CI | UNI);
    thread_local const QRegularExpression prosa(
        QStringLiteral("opini[oó]n\\s+(Positiva|Negativa|Sin\\s+opini[oó]n)"), CI | UNI);
    std::optional<QString> palabra;
    if (const auto m = cadena.match(texto); m.hasMatch())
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

    thread_local const QRegularExpression trabajadores(
        QStringLiteral("registrado\\(s\\)\\s+([0-9]+)\\s+trabajador"), CI | UNI);
    if (const auto m = trabajadores.match(texto); m.hasMatch())
        doc.avisos.append(m.captured(1) + QStringLiteral(" trabajadores activos ante el IMSS."));

    if (doc.sentido == Sentido::NEGATIVO)
        doc.avisos.append(QStringLiteral("La opinion del IMSS es NEGATIVA."));
    if (doc.fecha_emision && doc.fecha_vigencia && *doc.fecha_emision == *doc.fecha_vigencia)
        doc.avisos.append(
            QStringLiteral("Vigencia de un solo dia (vence a las 23:59 del mismo dia)."));
}

} // namespace opinion_imss

// ---------------------------------------------------------------- INFONAVIT

namespace infonavit {

bool coincide(const QString& n) {
    return n.contains(QLatin1String("FONDO NACIONAL DE LA VIVIENDA")) ||
           n.contains(QLatin1String("INFONAVIT"));
}

void parsear(const QString& texto, DocumentoParseado& doc) {
    doc.tipo = TipoDoc::OPINION_INFONAVIT;

    thread_local const QRegularExpression rfc(
        QStringLiteral("\\bRFC\\s*:\\s*([A-ZÑ&0-9]{12,13})\\b"), CI | UNI);
    if (const auto m = rfc.match(texto); m.hasMatch()) tomar_rfc(doc, normalizar_rfc(m.captured(1)));
    rfc_de_respaldo(texto, doc);

    thread_local const QRegularExpression folio(
        QStringLiteral("Folio\\s*:\\s*([0-9]+/[0-9]{4})"), CI | UNI);
    if (const auto m = folio.match(texto); m.hasMatch()) doc.folio = m.captured(1);

    const QString fecha_re =
        QStringLiteral("([0-9]{1,2}\\s+de\\s+[A-Za-zñÑ]+\\s+de\\s+[0-9]{4})");
    thread_local const QRegularExpression lugar_fecha(QStringLiteral(",\\s*a\\s+") + fecha_re,
                                                      CI | UNI);
    thread_local const QRegularExpression registrada(
        QStringLiteral("registrada\\s+el\\s+d[ií]a\\s+") + fecha_re, CI | UNI);
    if (const auto m = lugar_fecha.match(texto); m.hasMatch())
        doc.fecha_emision = parsear_fecha(m.captured(1));
    else if (const auto r = registrada.match(texto); r.hasMatch())
        doc.fecha_emision = parsear_fecha(r.captured(1));

    thread_local const QRegularExpression nombre(
        QStringLiteral("Nombre\\s+o\\s+Raz[oó]n\\s+Social\\s*:\\s*([^\\n]*)"), CI | UNI);
    const auto mn = nombre.match(texto);
    doc.razon_social = mn.hasMatch() ? limpiar_razon_social(mn.captured(1)) : std::nullopt;

    thread_local const QRegularExpression con(QStringLiteral("\\bcon\\s+adeudo\\b"), CI | UNI);
    thread_local const QRegularExpression sin(QStringLiteral("\\bsin\\s+adeudo\\b"), CI | UNI);
    doc.sentido = con.match(texto).hasMatch()   ? Sentido::NEGATIVO
                  : sin.match(texto).hasMatch() ? Sentido::POSITIVO
                                                : Sentido::SIN_OPINION;

    thread_local const QRegularExpression vigencia(
        QStringLiteral("vigencia\\s+de\\s+([0-9]{1,3})\\s+d[ií]as"), CI | UNI);
    if (const auto m = vigencia.match(texto); m.hasMatch() && doc.fecha_emision)
        doc.fecha_vigencia = doc.fecha_emision->addDays(m.captured(1).toInt());

    thread_local const QRegularExpression trabajadores(
        QStringLiteral("con\\s+([0-9]+)\\s+trabajador"), CI | UNI);
    if (const auto m = trabajadores.match(texto); m.hasMatch())
        doc.avisos.append(m.captured(1) + QStringLiteral(" trabajadores activos ante el INFONAVIT."));

    if (doc.sentido == Sentido::NEGATIVO)
        doc.avisos.append(QStringLiteral("La constancia del INFONAVIT reporta adeudo."));
}

} // namespace infonavit

} // namespace tessivo
