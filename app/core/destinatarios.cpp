/*
 * Turns catalogue clients, pasted text and imported sheets into Destinatario records keyed by a
 * normalised RFC, and checks every address on the way. extraer_correos finds addresses with
 * EMAIL_RE. revisar_correos splits text into lines and words and rejects each word holding "@"
 * that is not wholly an address; motivo_de gives the reason and literal_citado quotes the
 * offending text. desde_texto_pegado and desde_tabla put each line or row through RFC
 * normalisation, this address review and an optional catalogue lookup, then merge the result with
 * combinar. leer_tabla and sugerir_mapeo prepare the table and column mapping that desde_tabla
 * consumes; only desde_tabla with dar_de_alta opens a writing session.
 */
#include "app/core/destinatarios.h"

#include "app/data/db.h"
#include "app/data/repos.h"
#include "app/formatos/tabla_lector.h"
#include "app/texto/texto.h"

#include <QRegularExpression>

#include <algorithm>

namespace tessivo {

namespace {

// Compiled on the first call and reused afterwards; UseUnicodePropertiesOption makes \w match word
// characters of any script, not just ASCII.
const QRegularExpression& email_re() {
    static const QRegularExpression re(EMAIL_RE, QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

bool es_salto(char16_t c) {
    switch (c) {
    case u'\n':
    case u'\r':
    case u'\v':
    case u'\f':
    case 0x1C:
    case 0x1D:
    case 0x1E:
    case 0x85:
    case 0x2028:
    case 0x2029: return true;
    default: return false;
    }
}

// Splits at LF, CR LF, CR and the other Unicode line separators.
QStringList partir_lineas(const QString& texto) {
    // A CR LF pair is one break, and blank lines in the middle are kept as empty strings:
    // "a\r\nb\n" gives ["a","b"], while "a\n\nb" gives ["a","","b"]. Empty text gives an empty
    // list.
    QStringList lineas;
    QString actual;
    for (qsizetype i = 0; i < texto.size(); ++i) {
        const char16_t c = texto[i].unicode();
        if (!es_salto(c)) {
            actual += texto[i];
            continue;
        }
        // Consuming the LF after a CR keeps a Windows line end from producing an extra empty line.
        if (c == u'\r' && i + 1 < texto.size() && texto[i + 1] == QLatin1Char('\n')) ++i;
        lineas << actual;
        actual.clear();
    }
    // The last line is kept even without a break after it, but a text that ends in a break adds no
    // empty final line.
    if (!actual.isEmpty()) lineas << actual;
    return lineas;
}

// The address columns of a table and how a problem line names them.
struct CampoCorreo {
    const char* campo;
    const char* nombre;
};
// The order is relied on: desde_tabla walks these by index 0..2 and reads correos[0] as To, [1] as
// Cc and [2] as Bcc.
constexpr CampoCorreo CAMPOS_CORREO[] = {
    {"email", "el correo"}, {"cc", "la copia (CC)"}, {"cco", "la copia oculta (CCO)"}};

// Returns an empty string when the field is unmapped or its column lies beyond this row's cells,
// so short rows read as blank cells.
QString celda(const QStringList& fila, const MapeoColumnas& mapeo, const QString& campo) {
    auto it = mapeo.find(campo);
    if (it == mapeo.end() || it->second < 0 || it->second >= fila.size()) return {};
    return fila.at(it->second).trimmed();
}

}  // namespace

// Unanchored so it can find addresses inside text; email_completo_re wraps it in ^(?:...)$ to
// check a whole word.
const QString EMAIL_RE = QStringLiteral(R"([\w.+'-]+@[\w-]+(?:\.[\w-]+)+)");

// The alias is empty when the client has none.
Destinatario desde_cliente(const Cliente& cliente) {
    Destinatario d;
    d.rfc = cliente.rfc;
    d.razon_social = cliente.razon_social;
    d.alias = cliente.alias.value_or(QString());
    d.correos = cliente.correos(RolContacto::PARA);
    d.cc = cliente.correos(RolContacto::CC);
    d.cco = cliente.correos(RolContacto::CCO);
    d.cliente_id = cliente.id;
    return d;
}

namespace {

// One recipient from what a line or row gives: the catalogue client with the
// values the input brings on top, or, for an RFC the catalogue lacks, the
// input alone with the RFC standing in for a missing name.
Destinatario combinar(const std::optional<Cliente>& cliente, const QString& rfc, const QString& nombre,
                      const QStringList& para, const QStringList& cc, const QStringList& cco) {
    Destinatario d;
    if (cliente) {
        d = desde_cliente(*cliente);
    } else {
        d.rfc = rfc;
        d.razon_social = rfc;
    }
    if (!para.isEmpty()) d.correos = para;
    if (!cc.isEmpty()) d.cc = cc;
    if (!cco.isEmpty()) d.cco = cco;
    if (!nombre.isEmpty()) d.razon_social = nombre;
    return d;
}

}  // namespace

QStringList extraer_correos(const std::optional<QString>& texto) {
    QStringList correos;
    if (!texto || texto->isEmpty()) return correos;
    for (auto it = email_re().globalMatch(*texto); it.hasNext();) {
        const QString c = it.next().captured(0).toLower();
        if (!correos.contains(c)) correos << c;
    }
    return correos;
}

namespace {

const QRegularExpression& email_completo_re() {
    static const QRegularExpression re(QStringLiteral("^(?:") + EMAIL_RE + QStringLiteral(")$"),
                                       QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

// Because the pattern is anchored, the whole string must be an address. "juan@x" fails because the
// domain needs at least two labels.
bool es_correo(const QString& s) { return email_completo_re().match(s).hasMatch(); }

// Where a word ends inside a text of addresses and names.
bool fin_de_palabra(QChar c) {
    switch (c.unicode()) {
    case u';':
    case u'<':
    case u'>':
    case u'(':
    case u')':
    case u'[':
    case u']':
    case u'"':
    case 0xAB:  // «
    case 0xBB:  // »
        return true;
    default: return c.isSpace();
    }
}

// Why one comma-separated piece of a word is not an address.
QString motivo_de(const QString& parte) {
    // The checks run in order and the first failing one gives the reason. For example,
    // "juan@empresa" passes the @ checks and fails on the missing dot. The last line is the
    // fallback when no specific reason applies.
    const qsizetype arroba = parte.indexOf(QLatin1Char('@'));
    if (arroba < 0) return QStringLiteral("le falta la @");
    if (parte.count(QLatin1Char('@')) > 1) return QStringLiteral("tiene más de una @");
    const QString local = parte.left(arroba);
    const QString dominio = parte.mid(arroba + 1);
    if (local.isEmpty()) return QStringLiteral("le falta el nombre antes de la @");
    if (dominio.isEmpty()) return QStringLiteral("le falta el dominio después de la @");
    if (!dominio.contains(QLatin1Char('.')))
        return QStringLiteral("al dominio le falta la terminación, como .com o .mx");
    if (dominio.startsWith(QLatin1Char('.')) || dominio.contains(QLatin1String("..")))
        return QStringLiteral("el dominio tiene un punto mal puesto");
    // Each character is matched on its own against the same classes EMAIL_RE allows on each side
    // of the @. Each offending character is collected once, so "ju!an!@x.mx" reports "!" a single
    // time.
    static const QRegularExpression permitido_local(QStringLiteral(R"([\w.+'-])"),
                                                    QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression permitido_dominio(QStringLiteral(R"([\w.-])"),
                                                      QRegularExpression::UseUnicodePropertiesOption);
    QString malos;
    auto revisar = [&](const QString& trozo, const QRegularExpression& permitido) {
        for (const QChar c : trozo)
            if (!permitido.match(QString(c)).hasMatch() && !malos.contains(c)) malos += c;
    };
    revisar(local, permitido_local);
    revisar(dominio, permitido_dominio);
    if (!malos.isEmpty())
        return QStringLiteral("lleva caracteres que una dirección no admite: %1").arg(literal_citado(malos));
    return QStringLiteral("no tiene la forma nombre@dominio.com");
}

// A word holding "@": nothing when each comma-separated piece that holds
// "@" is an address (the other pieces are names: "Perez,juan@x.mx"), else
// the first piece that is not, and why. A sentence's full stop after an
// address is not part of it.
std::optional<CorreoRechazado> revisar_palabra(const QString& palabra) {
    QStringList partes = palabra.split(QLatin1Char(','));
    for (QString& p : partes)
        while (p.endsWith(QLatin1Char('.'))) p.chop(1);
    for (qsizetype i = 0; i < partes.size(); ++i) {
        const QString& p = partes.at(i);
        // Pieces without "@" are names and are skipped. Only the first bad piece of a word is
        // reported.
        if (!p.contains(QLatin1Char('@')) || es_correo(p)) continue;
        // "juan@empresa,com": a comma typed for a dot inside the domain.
        qsizetype fin = i + 1;
        while (fin < partes.size() && !partes.at(fin).isEmpty() && !partes.at(fin).contains(QLatin1Char('@'))) ++fin;
        if (fin > i + 1) {
            const QString escrita = partes.mid(i, fin - i).join(QLatin1Char(','));
            if (p.count(QLatin1Char('@')) == 1 && es_correo(partes.mid(i, fin - i).join(QLatin1Char('.'))))
                return CorreoRechazado{escrita, QStringLiteral("lleva una coma donde va un punto")};
        }
        return CorreoRechazado{p, motivo_de(p)};
    }
    return std::nullopt;
}

}  // namespace

// correos comes from the whole text whatever is rejected; a caller must check valida() before
// using them.
RevisionCorreos revisar_correos(const QString& texto, bool una_por_linea) {
    // A hostile cell with thousands of broken addresses says enough with a few.
    constexpr size_t MAXIMO_RECHAZADOS = 10;
    RevisionCorreos r;
    r.correos = extraer_correos(texto);
    for (const QString& linea : partir_lineas(texto)) {
        // The cap is checked before each line and before each word, so rechazados never grows past
        // ten entries.
        if (r.rechazados.size() >= MAXIMO_RECHAZADOS) break;
        if (!linea.contains(QLatin1Char('@'))) {
            // With una_por_linea, the trimmed line is rejected whole, because there is no word
            // holding "@" to point at.
            if (una_por_linea && !linea.trimmed().isEmpty())
                r.rechazados.push_back({linea.trimmed(), QStringLiteral("le falta la @")});
            continue;
        }
        qsizetype i = 0;
        while (i < linea.size() && r.rechazados.size() < MAXIMO_RECHAZADOS) {
            while (i < linea.size() && fin_de_palabra(linea[i])) ++i;
            const qsizetype inicio = i;
            while (i < linea.size() && !fin_de_palabra(linea[i])) ++i;
            QString palabra = linea.mid(inicio, i - inicio);
            if (!palabra.contains(QLatin1Char('@'))) continue;
            if (palabra.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive)) palabra.remove(0, 7);
            if (auto rechazo = revisar_palabra(palabra)) r.rechazados.push_back(std::move(*rechazo));
        }
    }
    return r;
}

QString explicar(const CorreoRechazado& r) {
    return QStringLiteral("%1 no es una dirección de correo válida (%2)").arg(literal_citado(r.texto), r.motivo);
}

// Double quotes are used only when the text has "'" and no '"'. Otherwise single quotes are used
// and any "'" inside is escaped: it's becomes "it's", and a text with both kinds of quote gets
// single quotes with \' inside.
QString literal_citado(const QString& texto_completo) {
    // A problem line quotes the start of a cell, never the whole of a huge one.
    constexpr qsizetype MAXIMO = 200;
    const bool cortado = texto_completo.size() > MAXIMO;
    QString texto = cortado ? texto_completo.left(MAXIMO) : texto_completo;
    // A cut at 200 UTF-16 units can split a surrogate pair. Dropping the lone high half keeps the
    // quoted text valid, so it may be 199 units long.
    if (cortado && texto.back().isHighSurrogate()) texto.chop(1);
    const bool simple = texto.contains(QLatin1Char('\''));
    const QChar comilla = simple && !texto.contains(QLatin1Char('"')) ? QLatin1Char('"') : QLatin1Char('\'');
    QString r(comilla);
    // By code point: a character outside the basic plane (an emoji) is one
    // printable character, not two halves to escape.
    for (const char32_t u : texto.toUcs4()) {
        if (u == U'\\')
            r += QStringLiteral("\\\\");
        else if (u == comilla.unicode())
            r += QLatin1Char('\\') + comilla;
        else if (u == U'\t')
            r += QStringLiteral("\\t");
        else if (u == U'\n')
            r += QStringLiteral("\\n");
        else if (u == U'\r')
            r += QStringLiteral("\\r");
        else {
            const auto cat = QChar::category(u);
            const bool imprimible = u == U' ' || !(cat == QChar::Other_Control || cat == QChar::Other_Format ||
                                                   cat == QChar::Other_Surrogate || cat == QChar::Other_PrivateUse ||
                                                   cat == QChar::Other_NotAssigned || cat == QChar::Separator_Line ||
                                                   cat == QChar::Separator_Paragraph || cat == QChar::Separator_Space);
            if (imprimible)
                r += QString::fromUcs4(&u, 1);
            else if (u < 0x100)
                r += QStringLiteral("\\x%1").arg(uint(u), 2, 16, QLatin1Char('0'));
            else if (u < 0x10000)
                r += QStringLiteral("\\u%1").arg(uint(u), 4, 16, QLatin1Char('0'));
            else
                r += QStringLiteral("\\U%1").arg(uint(u), 8, 16, QLatin1Char('0'));
        }
    }
    r += comilla;
    // The count is the original length in UTF-16 units, not in code points.
    if (cortado) r += QStringLiteral("... (%1 caracteres)").arg(texto_completo.size());
    return r;
}

// Ids with no client are skipped silently, and a repeated id gives a repeated recipient.
std::vector<Destinatario> desde_catalogo(const std::vector<qint64>& ids) {
    return session_lectura([&](Sesion& s) {
        ClienteRepo repo(s);
        std::vector<Destinatario> r;
        for (qint64 id : ids)
            if (auto c = repo.por_id(id)) r.push_back(desde_cliente(*c));
        return r;
    });
}

// On each line the addresses are taken first and blanked out, the rest is split on the separators,
// and the first piece normalizar_rfc accepts is the RFC. The first piece left after that is the
// name, whether it came before or after the RFC.
ResultadoPegado desde_texto_pegado(const QString& texto, bool completar_del_catalogo) {
    return session_lectura([&](Sesion& s) {
        ClienteRepo repo(s);
        ResultadoPegado r;
        const QStringList lineas = partir_lineas(texto);
        static const QRegularExpression separadores(QStringLiteral("[;,\\t|]"));
        for (qsizetype i = 0; i < lineas.size(); ++i) {
            const int numero = int(i) + 1;
            const QString& linea = lineas.at(i);
            if (linea.trimmed().isEmpty()) continue;
            const QStringList correos = extraer_correos(linea);
            QString resto = linea;
            // Blanking the addresses first keeps their dots and any commas beside them from
            // turning into name pieces or RFC candidates.
            resto.replace(email_re(), QStringLiteral(" "));
            QStringList piezas;
            for (const QString& p : resto.split(separadores)) {
                const QString t = p.trimmed();
                if (!t.isEmpty()) piezas << t;
            }
            std::optional<QString> rfc;
            for (qsizetype k = 0; k < piezas.size(); ++k) {
                if ((rfc = normalizar_rfc(piezas.at(k)))) {
                    piezas.removeAt(k);
                    break;
                }
            }
            if (!rfc) {
                r.problemas << QStringLiteral("Línea %1: sin RFC válido -> %2")
                                   .arg(numero)
                                   .arg(literal_citado(linea.trimmed()));
                continue;
            }
            // A broken address never leaves the line to the catalogue's
            // addresses or to none: the line is left out and said why.
            if (const RevisionCorreos revision = revisar_correos(linea); !revision.valida()) {
                QStringList motivos;
                for (const CorreoRechazado& c : revision.rechazados) motivos << explicar(c);
                r.problemas << QStringLiteral("Línea %1: %2 se dejó fuera porque %3.")
                                   .arg(numero)
                                   .arg(*rfc, motivos.join(QStringLiteral("; ")));
                continue;
            }
            const QString nombre = piezas.isEmpty() ? QString() : piezas.first();
            // With completar_del_catalogo false there is no lookup, so every line must bring its
            // own addresses.
            const auto cliente = completar_del_catalogo ? repo.por_rfc(*rfc) : std::nullopt;
            if (!cliente && correos.isEmpty()) {
                r.problemas
                    << QStringLiteral("Línea %1: %2 no está en el catálogo y no trae correo.").arg(numero).arg(*rfc);
                continue;
            }
            // Pasted lines give only To addresses. With cc and cco empty, a catalogue client keeps
            // its own copies.
            r.destinatarios.push_back(combinar(cliente, *rfc, nombre, correos, {}, {}));
        }
        return r;
    });
}

std::vector<QStringList> TablaImportada::vista_previa(int n) const {
    // n is clamped to between zero and the number of rows; a negative n gives an empty preview.
    const auto fin = filas.begin() + std::min<qsizetype>(std::max(n, 0), qsizetype(filas.size()));
    return {filas.begin(), fin};
}

// sugerir_mapeo trims and lower-cases a header and then compares it exactly, with no accent
// folding. The aliases must therefore be lower-case, with accented and unaccented spellings both
// listed.
const std::vector<std::pair<QString, QStringList>> ALIAS_COLUMNAS{
    {QStringLiteral("rfc"),
     {QStringLiteral("rfc"), QStringLiteral("r.f.c."), QStringLiteral("rfc cliente"),
      QStringLiteral("registro federal de contribuyentes")}},
    {QStringLiteral("razon_social"),
     {QStringLiteral("nombre"), QStringLiteral("cliente"), QStringLiteral("denominacion"),
      QStringLiteral("denominación"), QStringLiteral("razón social"), QStringLiteral("razon social"),
      QStringLiteral("nombre o razon social")}},
    {QStringLiteral("email"),
     {QStringLiteral("mail"), QStringLiteral("email"), QStringLiteral("correo"), QStringLiteral("correo electrónico"),
      QStringLiteral("e-mail"), QStringLiteral("correo electronico")}},
    {QStringLiteral("cc"), {QStringLiteral("cc"), QStringLiteral("copia"), QStringLiteral("con copia")}},
    {QStringLiteral("cco"), {QStringLiteral("bcc"), QStringLiteral("cco"), QStringLiteral("copia oculta")}},
};

// The extension check ignores case. A row whose cells are all blank after NUL removal and trimming
// is dropped without being counted, and the first row kept becomes the headers. The data rows
// therefore number from 2, as desde_tabla counts them.
TablaImportada leer_tabla(const QString& ruta) {
    const QString minusculas = ruta.toLower();
    const bool libro = minusculas.endsWith(QLatin1String(".xlsx")) || minusculas.endsWith(QLatin1String(".xlsm"));
    TablaImportada t;
    t.ruta = ruta;
    // Only the workbook reader is handed the warning list.
    std::vector<QStringList> crudas = libro ? leer_xlsx(ruta, &t.avisos) : leer_delimitado(ruta);
    bool primera = true;
    int numero = 0;  // as the problem lines count rows: the header is row 1
    for (QStringList& fila : crudas) {
        bool vacia = true;
        bool nulos = false;
        for (QString& c : fila) {
            // A NUL would cut the text wherever it is handed on as a C string.
            if (c.contains(QChar::Null)) {
                c.remove(QChar::Null);
                nulos = true;
            }
            c = c.trimmed();
            if (!c.isEmpty()) vacia = false;
        }
        if (vacia) continue;
        ++numero;
        if (nulos) t.avisos << QStringLiteral("Fila %1: tenia caracteres nulos, que se quitaron.").arg(numero);
        if (primera) {
            t.encabezados = std::move(fila);
            primera = false;
        } else {
            t.filas.push_back(std::move(fila));
        }
    }
    return t;
}

// Headers are scanned left to right, and each is given to the first field in ALIAS_COLUMNAS that
// lists it and is still unmapped. Headers ["Correo","RFC","Email"] give email=0 and rfc=1; "Email"
// stays unmapped because email is already taken.
MapeoColumnas sugerir_mapeo(const QStringList& encabezados) {
    MapeoColumnas m;
    for (qsizetype i = 0; i < encabezados.size(); ++i) {
        const QString h = encabezados.at(i).trimmed().toLower();
        for (const auto& [campo, alias] : ALIAS_COLUMNAS) {
            if (m.count(campo) || !alias.contains(h)) continue;
            m[campo] = int(i);
            break;
        }
    }
    return m;
}

ResultadoTabla desde_tabla(const TablaImportada& tabla, const MapeoColumnas& mapeo, bool dar_de_alta) {
    return session_scope(
        [&](Sesion& s) {
            ClienteRepo repo(s);
            ResultadoTabla r;
            for (size_t i = 0; i < tabla.filas.size(); ++i) {
                // i+2 matches leer_tabla's numbering: the header is row 1 and blank rows were
                // dropped before indexing.
                const int numero = int(i) + 2;
                const QStringList& fila = tabla.filas[i];
                const QString celda_rfc = celda(fila, mapeo, QStringLiteral("rfc"));
                const auto rfc = normalizar_rfc(celda_rfc);
                if (!rfc) {
                    r.problemas << QStringLiteral("Fila %1: RFC inválido o vacío (%2).")
                                       .arg(numero)
                                       .arg(literal_citado(celda_rfc));
                    continue;
                }
                const QString nombre = celda(fila, mapeo, QStringLiteral("razon_social"));
                // Each of the three cells is reviewed separately. Every rejection feeds one
                // combined line in problemas and its own entry in correos_rechazados, with the
                // field and the text as written.
                QStringList correos[3];
                QStringList motivos;
                for (int k = 0; k < 3; ++k) {
                    const QString campo = QLatin1String(CAMPOS_CORREO[k].campo);
                    RevisionCorreos revision = revisar_correos(celda(fila, mapeo, campo));
                    for (CorreoRechazado& c : revision.rechazados) {
                        motivos << QStringLiteral("%1 %2").arg(QLatin1String(CAMPOS_CORREO[k].nombre), explicar(c));
                        r.correos_rechazados.push_back({numero, *rfc, campo, std::move(c.texto), std::move(c.motivo)});
                    }
                    correos[k] = std::move(revision.correos);
                }
                // The row is left out whole: a client registered without the
                // address, or a recipient sent to the catalogue's addresses
                // instead, would look like success.
                if (!motivos.isEmpty()) {
                    r.problemas << QStringLiteral("Fila %1: %2 se dejó fuera porque %3.")
                                       .arg(numero)
                                       .arg(*rfc, motivos.join(QStringLiteral("; ")));
                    continue;
                }
                const QStringList& para = correos[0];
                const QStringList& cc = correos[1];
                const QStringList& cco = correos[2];

                // The catalogue is looked up first, so only RFCs it lacks are registered, under
                // the RFC itself when the row has no name. creados counts only what
                // crear_o_actualizar reports as new.
                auto cliente = repo.por_rfc(*rfc);
                if (!cliente && dar_de_alta) {
                    auto [nuevo, creado] =
                        repo.crear_o_actualizar(*rfc, nombre.isEmpty() ? *rfc : nombre, para, cc, cco);
                    if (creado) ++r.creados;
                    cliente = std::move(nuevo);
                }
                // Without registration, an RFC unknown to the catalogue must bring a To address,
                // or there would be nowhere to send.
                if (!cliente && para.isEmpty()) {
                    r.problemas << QStringLiteral("Fila %1: %2 no está en el catálogo y la fila no trae correo.")
                                       .arg(numero)
                                       .arg(*rfc);
                    continue;
                }
                // For a known client, the row's non-empty name and address lists replace the
                // catalogue's in this recipient only.
                r.destinatarios.push_back(combinar(cliente, *rfc, nombre, para, cc, cco));
            }
            return r;
        },
        dar_de_alta ? ModoUnidad::Escritura : ModoUnidad::Lectura);
}

}  // namespace tessivo
