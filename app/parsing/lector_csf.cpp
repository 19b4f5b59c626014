// Tax-status certificate (CSF). Date and RFC come from the seal chain; the
// name is rebuilt by cutting the spaced header with the glued name of the
// identification block as a pattern, which drops the place of issue that
// follows the name on its last header line.
#include "app/parsing/lectores.h"
#include "app/texto/por_hilo.h"
#include "app/texto/texto.h"

#include <QRegularExpression>
#include <iterator>

namespace tessivo {

QString sin_espacios(const QString& texto) {
    QString out;
    out.reserve(texto.size());
    for (QChar c : texto)
        if (!c.isSpace()) out.append(c);
    return out;
}

}  // namespace tessivo

namespace tessivo::csf {

namespace {

constexpr auto CI = QRegularExpression::CaseInsensitiveOption;
constexpr auto UNI = QRegularExpression::UseUnicodePropertiesOption;

const QStringList RUIDO_CABECERA{
    QStringLiteral("Nombre, denominación o razón"),
    QStringLiteral("Nombre, denominacion o razon"),
    QStringLiteral("Registro Federal de Contribuyentes"),
    QStringLiteral("Lugar y Fecha de Emisión"),
    QStringLiteral("Lugar y Fecha de Emision"),
    QStringLiteral("CÉDULA DE IDENTIFICACIÓN FISCAL"),
    QStringLiteral("CONSTANCIA DE SITUACIÓN FISCAL"),
    QStringLiteral("VALIDA TU INFORMACIÓN"),
    QStringLiteral("social"),
    QStringLiteral("FISCAL"),
};

const QStringList ETIQUETAS_CABECERA{
    QStringLiteral("REGISTRO FEDERAL DE CONTRIBUYENTES"),
    QStringLiteral("LUGAR Y FECHA DE EMISION"),
    QStringLiteral("NOMBRE, DENOMINACION O RAZON"),
    QStringLiteral("CEDULA DE IDENTIFICACION FISCAL"),
    QStringLiteral("CONSTANCIA DE SITUACION FISCAL"),
    QStringLiteral("VALIDA TU INFORMACION"),
    QStringLiteral("SOCIAL"),
    QStringLiteral("FISCAL"),
};

QString norm(const QString& s) { return quitar_acentos(s).toUpper(); }

// Accents off, upper case, only A-Z, Ñ, & and digits.
QString reducir(const QString& s) {
    const QString n = norm(s);
    QString out;
    out.reserve(n.size());
    for (QChar c : n)
        if ((c >= u'A' && c <= u'Z') || c == u'Ñ' || c == u'&' || (c >= u'0' && c <= u'9')) out.append(c);
    return out;
}

std::optional<QString> resto_tras(const QRegularExpression& re, const QString& texto) {
    const auto m = re.match(texto);
    if (!m.hasMatch()) return std::nullopt;
    return m.captured(1);
}

// The chain of 2024 certificates carries the date alone ("||2024/08/08|RFC|");
// later ones add the time after a space or a "T".
const QRegularExpression& re_cadena() {
    TESSIVO_POR_HILO const QRegularExpression re(
        QStringLiteral("CADENA\\s*ORIGINAL\\s*SELLO\\s*:\\s*\\|\\|\\s*([0-9/-]{8,10})"
                       "(?:[ T][0-9:]{5,8})?\\s*\\|\\s*([A-ZÑ&0-9]{12,13})\\s*\\|"),
        CI | UNI);
    return re;
}

const QRegularExpression& re_idcif() {
    TESSIVO_POR_HILO const QRegularExpression re(QStringLiteral("idCIF\\s*:\\s*([0-9]+)"), CI);
    return re;
}

const QRegularExpression& re_moral() {
    TESSIVO_POR_HILO const QRegularExpression re(
        QStringLiteral("Denominaci[oó]n\\s*/?\\s*Raz[oó]n\\s*Social\\s*:\\s*([^\\n]*)"), CI | UNI);
    return re;
}

std::optional<QString> nombre_cabecera(const QString& texto, const std::optional<QString>& rfc) {
    TESSIVO_POR_HILO const QRegularExpression fecha_parcial(
        QStringLiteral("\\bA\\s+[0-9]{1,2}\\s+DE\\s+(ENERO|FEBRERO|MARZO|ABRIL|MAYO|JUNIO|JULIO|"
                       "AGOSTO|SEPTIEMBRE|SETIEMBRE|OCTUBRE|NOVIEMBRE|DICIEMBRE)\\b"),
        UNI);
    TESSIVO_POR_HILO const QRegularExpression cuatro_digitos(QStringLiteral("^[0-9]{4}$"));
    const QStringList lineas = texto.split(u'\n');
    qsizetype inicio = -1;
    for (qsizetype i = 0; i < lineas.size(); ++i)
        if (norm(lineas[i]).contains(QLatin1String("REGISTRO FEDERAL DE CONTRIBUYENTES"))) {
            inicio = i;
            break;
        }
    if (inicio < 0) return std::nullopt;
    QStringList guardadas;
    for (qsizetype i = inicio + 1; i < lineas.size() && i <= inicio + 11; ++i) {
        const QString n = norm(lineas[i]).trimmed();
        if (n.isEmpty()) continue;
        if (n.startsWith(QLatin1String("IDCIF")) || n.startsWith(QLatin1String("DATOS DE IDENTIFICACION"))) break;
        bool etiqueta = false;
        for (const QString& e : ETIQUETAS_CABECERA)
            if (n.contains(e)) {
                etiqueta = true;
                break;
            }
        if (etiqueta) continue;
        if (rfc && QString(n).remove(u' ').contains(*rfc)) continue;
        if (fecha_parcial.match(n).hasMatch() || cuatro_digitos.match(n).hasMatch()) continue;
        guardadas.append(lineas[i].trimmed());
    }
    if (guardadas.isEmpty()) return std::nullopt;
    return limpiar_razon_social(guardadas.join(u' '));
}

std::optional<QString> nombre(const QString& texto, const std::optional<QString>& rfc) {
    TESSIVO_POR_HILO const QRegularExpression re_nombre(QStringLiteral("Nombre\\s*\\(s\\)\\s*:([^\\n]*)"), CI | UNI);
    TESSIVO_POR_HILO const QRegularExpression re_primer(QStringLiteral("Primer\\s*Apellido\\s*:([^\\n]*)"), CI | UNI);
    TESSIVO_POR_HILO const QRegularExpression re_segundo(QStringLiteral("Segundo\\s*Apellido\\s*:([^\\n]*)"), CI | UNI);

    const std::optional<QString> cabecera = nombre_cabecera(texto, rfc);

    const std::optional<QString> moral = resto_tras(re_moral(), texto);
    const std::optional<QString> nom = resto_tras(re_nombre, texto);
    const std::optional<QString> ap1 = resto_tras(re_primer, texto);
    const std::optional<QString> ap2 = resto_tras(re_segundo, texto);

    std::optional<QString> pegado;
    {
        const QString crudo =
            moral ? *moral : nom.value_or(QString()) + ap1.value_or(QString()) + ap2.value_or(QString());
        const QString r = reducir(crudo);
        if (!r.isEmpty()) pegado = r;
    }

    if (cabecera && pegado) {
        QStringList aceptadas;
        QString cubierto;
        TESSIVO_POR_HILO const QRegularExpression ws(QStringLiteral("\\s+"), UNI);
        for (const QString& palabra : cabecera->split(ws, Qt::SkipEmptyParts)) {
            const QString r = reducir(palabra);
            if (r.isEmpty()) continue;
            if (!pegado->startsWith(cubierto + r)) break;
            aceptadas.append(palabra);
            cubierto += r;
        }
        if (!aceptadas.isEmpty()) {
            const QString resto = pegado->mid(cubierto.size());
            if (!resto.isEmpty()) aceptadas.append(resto);
            return limpiar_razon_social(aceptadas.join(u' '));
        }
    }
    if (cabecera && !pegado && cabecera->size() > 3) return cabecera;
    if (moral) {
        QString v = *moral;
        const qsizetype doble = v.indexOf(QLatin1String("  "));
        if (doble >= 0) v = v.left(doble);
        return limpiar_razon_social(separar_pegado(v));
    }
    if (nom || ap1) {
        QStringList partes;
        for (const auto& p : {nom, ap1, ap2}) {
            const QString v = separar_pegado(p.value_or(QString()).trimmed());
            if (!v.isEmpty()) partes.append(v);
        }
        return limpiar_razon_social(partes.join(u' '));
    }
    return cabecera;
}

// Section headings as they start a line or a cell, words glued.
const char* const SECCIONES[] = {
    "DATOSDEIDENTIFICACIONDELCONTRIBUYENTE",
    "REGIMENCAPITAL",
    "ESTATUSENELPADRON",
    "DATOSDELDOMICILIOREGISTRADO",
    "ACTIVIDADESECONOMICAS",
    "REGIMENES",
    "OBLIGACIONES",
};
constexpr int MIN_SECCIONES = 3;

// The labelled RFC and at least three section headings, each where a heading
// stands (the start of a line or of a cell), not quoted inside prose.
bool con_secciones(const QString& normalizado) {
    TESSIVO_POR_HILO const QRegularExpression celdas(QStringLiteral("\\n|[^\\S\\n]{2,}"), UNI);
    bool rfc = false;
    bool vistas[std::size(SECCIONES)] = {};
    int cuantas = 0;
    for (const QString& celda : normalizado.split(celdas, Qt::SkipEmptyParts)) {
        const QString c = sin_espacios(celda);
        if (c.startsWith(QLatin1String("RFC:"))) rfc = true;
        for (size_t i = 0; i < std::size(SECCIONES); ++i)
            if (!vistas[i] && c.startsWith(QLatin1String(SECCIONES[i]))) {
                vistas[i] = true;
                ++cuantas;
            }
        if (rfc && cuantas >= MIN_SECCIONES) return true;
    }
    return false;
}

struct FechaLugar {
    std::optional<QDate> fecha;
    QString lugar;
};

// The header's "<place> A <day> DE <month> DE <year>", spread over lines and
// cells with the box's labels between its pieces. The place is what stands
// between the last label and the date, less the RFC and the taxpayer's name
// that the flattened header may put in front of it.
std::optional<FechaLugar> fecha_y_lugar(const QString& texto, const DocumentoParseado& doc) {
    constexpr QChar ETIQUETA = u'\x01';
    TESSIVO_POR_HILO const QRegularExpression etiquetas = [] {
        QStringList alternativas;
        for (const QString& r : RUIDO_CABECERA) alternativas.append(QRegularExpression::escape(r));
        return QRegularExpression(QStringLiteral("\\b(?:") + alternativas.join(u'|') + QStringLiteral(")\\b"), UNI);
    }();
    TESSIVO_POR_HILO const QRegularExpression ws(QStringLiteral("\\s+"), UNI);
    TESSIVO_POR_HILO const QRegularExpression fecha(
        QStringLiteral("\\bA[\\s\\x01]+([0-9]{1,2})[\\s\\x01]+DE[\\s\\x01]+([A-ZÑ]{4,10})[\\s\\x01]+DE[\\s\\x01]+"
                       "([0-9]{4})\\b"),
        UNI);
    TESSIVO_POR_HILO const QRegularExpression coma(QStringLiteral("\\s+,"), UNI);

    QString cab = texto.left(2000);
    cab.replace(etiquetas, QString(ETIQUETA));
    cab = quitar_acentos(cab).toUpper();
    cab.replace(ws, QStringLiteral(" "));
    const auto m = fecha.match(cab);
    if (!m.hasMatch()) return std::nullopt;

    FechaLugar r;
    r.fecha =
        parsear_fecha(m.captured(1) + QStringLiteral(" DE ") + m.captured(2) + QStringLiteral(" DE ") + m.captured(3));
    QString lugar = cab.left(m.capturedStart(0));
    lugar = lugar.mid(lugar.lastIndexOf(ETIQUETA) + 1);
    for (const QString& rfc : buscar_rfcs(lugar)) lugar.replace(rfc, QStringLiteral(" "));
    if (doc.razon_social) {
        const QString nombre = quitar_acentos(*doc.razon_social).toUpper();
        const qsizetype i = lugar.indexOf(nombre);
        if (i >= 0) lugar = lugar.mid(i + nombre.size());
    }
    lugar.replace(coma, QStringLiteral(","));
    lugar = lugar.simplified();
    const QString quitar = QStringLiteral(" ,|");
    qsizetype ini = 0, fin = lugar.size();
    while (ini < fin && quitar.contains(lugar.at(ini))) ++ini;
    while (fin > ini && quitar.contains(lugar.at(fin - 1))) --fin;
    r.lugar = lugar.mid(ini, fin - ini);
    return r;
}

}  // namespace

const QStringList PALABRAS_CLAVE{QStringLiteral("CONSTANCIA DE SITUACION FISCAL"),
                                 QStringLiteral("CEDULA DE IDENTIFICACION FISCAL"), QStringLiteral("IDCIF")};

bool coincide(const QString& normalizado) {
    for (const QString& p : PALABRAS_CLAVE)
        if (normalizado.contains(p)) return true;
    // Poppler glues the words of runs drawn one after another.
    const QString pegado = sin_espacios(normalizado);
    return pegado.contains(QLatin1String("CONSTANCIADESITUACIONFISCAL")) ||
           pegado.contains(QLatin1String("CEDULADEIDENTIFICACIONFISCAL"));
}

// A letter asking for the certificate names its title too; the certificate
// itself prints its idCIF under the title, or its seal chain. When the
// identification box did not come through as text (an image, or a portal
// print without it), the certificate's own section headings stand in for it.
bool tiene_forma(const QString& texto, const QString& normalizado) {
    if (re_cadena().match(texto).hasMatch()) return true;
    const QString pegado = sin_espacios(normalizado);
    const bool titulo = pegado.contains(QLatin1String("CONSTANCIADESITUACIONFISCAL")) ||
                        pegado.contains(QLatin1String("CEDULADEIDENTIFICACIONFISCAL"));
    if (!titulo) return false;
    return re_idcif().match(texto).hasMatch() || con_secciones(normalizado);
}

// "CSF" or "CIF" as a word of the name, or the certificate's own word.
bool nombre_sugiere(const QString& n) {
    TESSIVO_POR_HILO const QRegularExpression cif(QStringLiteral("(?:^|[_\\-\\s.])(?:CIF|CSF)(?=$|[_\\-\\s.])"), UNI);
    return cif.match(n).hasMatch() || n.contains(QLatin1String("CONSTANCIA"));
}

void parsear(const QString& texto, DocumentoParseado& doc) {
    doc.tipo = TipoDoc::CSF;
    doc.sentido = Sentido::NO_APLICA;

    const auto mc = re_cadena().match(texto);
    if (mc.hasMatch()) {
        doc.fecha_emision = parsear_fecha(mc.captured(1));
        doc.rfc = normalizar_rfc(mc.captured(2));
        if (doc.rfc) doc.origen_rfc = OrigenRFC::TEXTO;
    }

    if (!doc.rfc) {
        TESSIVO_POR_HILO const QRegularExpression etiqueta(QStringLiteral("\\bRFC\\s*:\\s*([A-ZÑ&0-9]{12,13})\\b"),
                                                           UNI);
        const auto m = etiqueta.match(texto.toUpper());
        if (m.hasMatch()) {
            doc.rfc = normalizar_rfc(m.captured(1));
            if (doc.rfc) doc.origen_rfc = OrigenRFC::TEXTO;
        }
    }

    doc.razon_social = nombre(texto, doc.rfc);

    if (!doc.fecha_emision) {
        if (const auto f = fecha_y_lugar(texto, doc)) {
            doc.fecha_emision = f->fecha;
            if (!f->lugar.isEmpty()) doc.avisos.append(QStringLiteral("Lugar de emisión: ") + f->lugar);
        }
    }

    const auto mf = re_idcif().match(texto);
    if (mf.hasMatch()) doc.folio = mf.captured(1);

    if (!doc.fecha_emision) doc.avisos.append(QStringLiteral("No se pudo leer la fecha de emisión de la constancia."));
}

}  // namespace tessivo::csf
