// Lexer and parser of the template engine, and the search for the names a
// template reads from its context. See motor_plantillas.h for the language.
#include "app/motor/interno.h"

#include <QHash>
#include <algorithm>

namespace tessivo::motor {

namespace {

// ---- filters and tests: names and parameters -------------------------------

struct DefFiltro {
    // Compared exactly and case-sensitively against the name written after '|'.
    const char* nombre;
    // Parameter names in positional order. Their count sets how many argument slots a Filtro node
    // gets, and keyword arguments are matched against these names.
    std::vector<const char*> params;
};

// Built once on first call as a function-local static and returned by reference. Entry order is
// the order nombres_de_filtros reports. Names such as 'd' and 'default' are separate entries, so
// each one carries its own parameter list.
const std::vector<DefFiltro>& filtros() {
    static const std::vector<DefFiltro> t{
        {"upper", {}},
        {"lower", {}},
        {"title", {}},
        {"capitalize", {}},
        {"trim", {"chars"}},
        {"replace", {"old", "new", "count"}},
        {"default", {"default_value", "boolean"}},
        {"d", {"default_value", "boolean"}},
        {"length", {}},
        {"count", {}},
        {"join", {"d", "attribute"}},
        {"first", {}},
        {"last", {}},
        {"string", {}},
        {"int", {"default", "base"}},
        {"float", {"default"}},
        {"round", {"precision", "method"}},
        {"truncate", {"length", "killwords", "end", "leeway"}},
        {"abs", {}},
        {"list", {}},
        {"sort", {"reverse", "case_sensitive"}},
        {"reverse", {}},
        {"escape", {}},
        {"e", {}},
        {"safe", {}},
    };
    return t;
}

// Linear search over the static table. The returned pointer points into that table, so it stays
// valid for the rest of the program; an unknown name gives nullptr.
const DefFiltro* buscar_filtro(const QString& nombre) {
    for (const auto& f : filtros())
        if (nombre == QLatin1String(f.nombre)) return &f;
    return nullptr;
}

// Test name -> number of arguments it takes.
const QHash<QString, int>& pruebas() {
    // Static lookup table, built on first use, with the exact test name as its key.
    static const QHash<QString, int> t{
        {QStringLiteral("defined"), 0}, {QStringLiteral("undefined"), 0},   {QStringLiteral("none"), 0},
        {QStringLiteral("number"), 0},  {QStringLiteral("string"), 0},      {QStringLiteral("even"), 0},
        {QStringLiteral("odd"), 0},     {QStringLiteral("divisibleby"), 1},
    };
    return t;
}

// -1 marks an unknown test, and callers treat any negative value as "no such test". Zero is
// therefore a real count: 'defined' gives 0 and 'divisibleby' gives 1.
int argumentos_prueba(const QString& nombre) { return pruebas().value(nombre, -1); }

// ---- lexer -------------------------------------------------------------------

enum class TipoTok { Datos, AbreVar, CierraVar, AbreBloque, CierraBloque, Nombre, Texto, Entero, Real, Operador, Fin };

struct Token {
    // Which of the token kinds this is. It decides which of the fields below carry meaning.
    TipoTok tipo;
    // 1-based source line where the token starts. Error messages use this line.
    int linea;
    QString texto;  // data, name, literal text or operator
    // Filled only for Entero tokens. texto still keeps the digits, so error messages can quote
    // them.
    qint64 entero = 0;
    // Filled only for Real tokens, alongside the digits kept in texto.
    double real = 0;
};

// Whitespace in the Unicode sense, so line breaks count as blanks too.
bool es_blanco(QChar c) { return c.isSpace(); }
// A name starts with '_' or any Unicode letter, so digits can never begin a name.
bool inicia_nombre(QChar c) { return c == QLatin1Char('_') || c.isLetter(); }
// After the first character, letters and digits of any script are accepted.
bool sigue_nombre(QChar c) { return c == QLatin1Char('_') || c.isLetterOrNumber(); }

// Drops trailing whitespace before a tag opened with '-'; for example "a \n " becomes "a".
QString quitar_blancos_finales(const QString& s) {
    qsizetype n = s.size();
    while (n > 0 && es_blanco(s.at(n - 1))) --n;
    return s.left(n);
}

// Drops leading whitespace after a tag closed with '-'; for example " \n b" becomes "b".
QString quitar_blancos_iniciales(const QString& s) {
    qsizetype i = 0;
    while (i < s.size() && es_blanco(s.at(i))) ++i;
    return s.mid(i);
}

// Splits the source into data runs and tag tokens in one pass. m_f is a reference, so the source
// string must outlive the lexer while tokens() runs.
class Lexer {
public:
    explicit Lexer(const QString& fuente) : m_f(fuente) {}

    // Each round finds the next tag opener, emits the text before it as Datos, then either skips a
    // comment or tokenizes the tag's contents. The vector ends with one Fin token.
    std::vector<Token> tokens() {
        const qsizetype n = m_f.size();
        qsizetype pos = 0;
        // Carries a '-' seen on the previous tag's closer over to the next data run, whose leading
        // whitespace is then stripped.
        bool quitar_inicio = false;
        while (pos <= n) {
            const qsizetype tag = siguiente_etiqueta(pos);
            const qsizetype fin_datos = tag < 0 ? n : tag;
            QString datos = m_f.mid(pos, fin_datos - pos);
            const int linea_datos = m_linea;
            // Lines are counted before any stripping, so m_linea keeps following real source lines
            // whatever whitespace control removes.
            m_linea += int(datos.count(QLatin1Char('\n')));
            if (quitar_inicio) datos = quitar_blancos_iniciales(datos);
            quitar_inicio = false;
            // A '-' right after the opener ('{{-', '{%-', '{#-') trims the end of the preceding
            // data. For example 'a  {{- x }}' keeps only 'a'.
            const bool quitar_final = tag >= 0 && tag + 2 < n && m_f.at(tag + 2) == QLatin1Char('-');
            if (quitar_final) datos = quitar_blancos_finales(datos);
            // Adjacent tags, or data stripped to nothing, produce no Datos token.
            if (!datos.isEmpty()) m_toks.push_back({TipoTok::Datos, linea_datos, datos});
            if (tag < 0) break;

            // siguiente_etiqueta has already checked that this character is '{', '%' or '#'.
            const QChar clase = m_f.at(tag + 1);
            // Skips the two-character opener and, when present, its '-'.
            pos = tag + 2 + (quitar_final ? 1 : 0);
            if (clase == QLatin1Char('#')) {
                // A comment is found by plain search up to the first '#}', so tags written inside
                // it are ignored and it emits no tokens.
                const qsizetype cierre = m_f.indexOf(QLatin1String("#}"), pos);
                if (cierre < 0) throw ErrorSintaxis(m_linea, QStringLiteral("comentario sin cerrar: falta '#}'"));
                m_linea += int(QStringView(m_f).mid(pos, cierre - pos).count(QLatin1Char('\n')));
                // The cierre > pos check makes sure the '-' lies inside the comment. In '{#-#}'
                // the only dash belongs to the opener, so the comment does not strip the following
                // data.
                quitar_inicio = cierre > pos && m_f.at(cierre - 1) == QLatin1Char('-');
                pos = cierre + 2;
                continue;
            }
            const bool es_var = clase == QLatin1Char('{');
            m_toks.push_back({es_var ? TipoTok::AbreVar : TipoTok::AbreBloque, m_linea, {}});
            // dentro_de_etiqueta sets quitar_inicio when the closer is '-}}' or '-%}'.
            pos = dentro_de_etiqueta(pos, es_var, quitar_inicio);
        }
        // The end is reported on the line where the last token began, so a
        // trailing line break does not move an "unclosed block" error.
        m_toks.push_back({TipoTok::Fin, ultima_linea(), {}});
        // m_toks is moved out, so tokens() gives its result only once.
        return std::move(m_toks);
    }

private:
    // A '{' opens a tag only when the next character is '{', '%' or '#'. Other braces, and a '{'
    // as the very last character, stay in the data. For example "a{b{{" gives 3, and -1 means no
    // tag remains.
    qsizetype siguiente_etiqueta(qsizetype desde) const {
        qsizetype i = desde;
        while (true) {
            i = m_f.indexOf(QLatin1Char('{'), i);
            if (i < 0 || i + 1 >= m_f.size()) return -1;
            const QChar c = m_f.at(i + 1);
            if (c == QLatin1Char('{') || c == QLatin1Char('%') || c == QLatin1Char('#')) return i;
            ++i;
        }
    }

    // Line of the last emitted token, or the current scan line when none exist yet.
    int ultima_linea() const { return m_toks.empty() ? m_linea : m_toks.back().linea; }

    // Prefix test at pos through a view, without copying the source.
    bool sigue(qsizetype pos, QLatin1String s) const { return QStringView(m_f).mid(pos).startsWith(s); }

    // Tokenizes the inside of a {{ }} or {% %} tag; returns the position after it.
    qsizetype dentro_de_etiqueta(qsizetype pos, bool es_var, bool& quitar_inicio) {
        // The opening line is kept so the "missing closer" error can point back to where the tag
        // began.
        const int linea_apertura = m_linea;
        const QLatin1String cierre = es_var ? QLatin1String("}}") : QLatin1String("%}");
        const QLatin1String cierre_guion = es_var ? QLatin1String("-}}") : QLatin1String("-%}");
        const qsizetype n = m_f.size();
        while (true) {
            // Newlines inside a tag still move the line counter forward.
            while (pos < n && es_blanco(m_f.at(pos))) {
                if (m_f.at(pos) == QLatin1Char('\n')) ++m_linea;
                ++pos;
            }
            // Running out of input inside a tag is an error reported at the last token's line; the
            // message names both the expected closer and the opening line.
            if (pos >= n)
                throw ErrorSintaxis(ultima_linea(),
                                    QStringLiteral("falta '%1' para cerrar la etiqueta abierta en la línea %2")
                                        .arg(cierre, QString::number(linea_apertura)));
            // The closer is checked before the operator table so '-}}' and '-%}' end the tag
            // instead of lexing '-' as minus. As a result, 'a-}}' means 'a' followed by a trimming
            // closer.
            if (sigue(pos, cierre) || sigue(pos, cierre_guion)) {
                // Reported back to tokens(), which strips leading whitespace from the next data
                // run.
                quitar_inicio = m_f.at(pos) == QLatin1Char('-');
                m_toks.push_back({es_var ? TipoTok::CierraVar : TipoTok::CierraBloque, m_linea, {}});
                return pos + (quitar_inicio ? 3 : 2);
            }
            const QChar c = m_f.at(pos);
            if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
                pos = literal_texto(pos);
            } else if (c.isDigit() && c.unicode() < 128) {
                pos = numero(pos);
            } else if (inicia_nombre(c)) {
                qsizetype fin = pos + 1;
                while (fin < n && sigue_nombre(m_f.at(fin))) ++fin;
                m_toks.push_back({TipoTok::Nombre, m_linea, m_f.mid(pos, fin - pos)});
                pos = fin;
            } else {
                // Two-character operators are tried first, so '<=' is not split into '<' and '='.
                static const char* const dobles[] = {"//", "==", "!=", "<=", ">="};
                bool hecho = false;
                for (const char* d : dobles) {
                    if (sigue(pos, QLatin1String(d))) {
                        m_toks.push_back({TipoTok::Operador, m_linea, QString::fromLatin1(d)});
                        pos += 2;
                        hecho = true;
                        break;
                    }
                }
                if (hecho) continue;
                // A lone '!' or any character outside this list is a syntax error.
                static const QString simples = QStringLiteral("+-*/%~<>=|.,:()[]");
                if (!simples.contains(c))
                    throw ErrorSintaxis(m_linea, QStringLiteral("carácter inesperado '%1'").arg(c));
                m_toks.push_back({TipoTok::Operador, m_linea, QString(c)});
                ++pos;
            }
        }
    }

    // Decodes \n, \t, \r, \\, \' and \". Any other escape is kept literally with its backslash, so
    // '\d' stays two characters. A literal closes only on its own kind of quote, may span lines,
    // and takes the line where it opened.
    qsizetype literal_texto(qsizetype pos) {
        const QChar comilla = m_f.at(pos);
        const int linea = m_linea;
        QString s;
        qsizetype i = pos + 1;
        const qsizetype n = m_f.size();
        while (i < n && m_f.at(i) != comilla) {
            QChar c = m_f.at(i);
            if (c == QLatin1Char('\n')) ++m_linea;
            // A backslash that is the last character of the source is added as is, and the literal
            // then fails as unclosed.
            if (c == QLatin1Char('\\') && i + 1 < n) {
                const QChar e = m_f.at(++i);
                switch (e.unicode()) {
                case 'n': s += QLatin1Char('\n'); break;
                case 't': s += QLatin1Char('\t'); break;
                case 'r': s += QLatin1Char('\r'); break;
                case '\\':
                case '\'':
                case '"': s += e; break;
                default:
                    s += QLatin1Char('\\');
                    s += e;
                    if (e == QLatin1Char('\n')) ++m_linea;
                }
                ++i;
                continue;
            }
            s += c;
            ++i;
        }
        // The error points at the line where the literal opened, not where the input ran out.
        if (i >= n) throw ErrorSintaxis(linea, QStringLiteral("texto entre comillas sin cerrar"));
        m_toks.push_back({TipoTok::Texto, linea, s});
        return i + 1;
    }

    // A run of ASCII digits, optionally followed by '.' and at least one more digit. '3.'
    // therefore lexes as integer 3 then operator '.', which lets 'seq.0' index. There is no sign
    // or exponent.
    qsizetype numero(qsizetype pos) {
        const qsizetype n = m_f.size();
        qsizetype fin = pos;
        auto digito = [&](qsizetype k) { return k < n && m_f.at(k).unicode() >= '0' && m_f.at(k).unicode() <= '9'; };
        while (digito(fin)) ++fin;
        bool es_real = false;
        if (fin + 1 < n && m_f.at(fin) == QLatin1Char('.') && digito(fin + 1)) {
            es_real = true;
            ++fin;
            while (digito(fin)) ++fin;
        }
        const QString t = m_f.mid(pos, fin - pos);
        Token tok{es_real ? TipoTok::Real : TipoTok::Entero, m_linea, t};
        bool ok = false;
        if (es_real)
            tok.real = t.toDouble(&ok);
        else
            tok.entero = t.toLongLong(&ok);
        // Values that do not fit fail here; for example 99999999999999999999 exceeds the qint64
        // range.
        if (!ok) throw ErrorSintaxis(m_linea, QStringLiteral("número fuera de rango '%1'").arg(t));
        m_toks.push_back(tok);
        return fin;
    }

    // The caller's source string, borrowed rather than copied.
    const QString& m_f;
    // 1-based line of the scan position, advanced wherever a newline is passed.
    int m_linea = 1;
    // Tokens collected so far; tokens() moves them out at the end.
    std::vector<Token> m_toks;
};

// ---- parser ------------------------------------------------------------------

QString etiqueta(const QString& nombre) { return QStringLiteral("{% %1 %}").arg(nombre); }

// Depth-first search for a Nombre node with this name. Null children, such as a missing else or an
// unset filter argument, are skipped.
bool nombra(const Expr* e, const QString& nombre) {
    if (!e) return false;
    if (e->tipo == TipoExpr::Nombre && e->nombre == nombre) return true;
    return std::any_of(e->hijos.begin(), e->hijos.end(), [&](const PExpr& h) { return nombra(h.get(), nombre); });
}

// Whether any expression of the statements reads `nombre`.
bool nombra(const Cuerpo& c, const QString& nombre) {
    // The search descends into nested bodies too, so a 'loop' read inside an inner for also marks
    // every enclosing for as using it.
    for (const auto& n : c) {
        if (nombra(n->expr.get(), nombre) || nombra(n->cuerpo, nombre) || nombra(n->sino, nombre)) return true;
        for (const auto& r : n->ramas)
            if (nombra(r.condicion.get(), nombre) || nombra(r.cuerpo, nombre)) return true;
    }
    return false;
}

// Recursive descent over the token vector. From loosest to tightest binding the levels are:
// conditional 'if/else', or, and, not, comparisons, '+ -', '~', '* / // %', signs, postfix access,
// and filters/tests attached to a product operand.
class Parser {
public:
    explicit Parser(std::vector<Token> toks) : m_t(std::move(toks)) {}

    // An empty terminator list means only the Fin token ends the top level.
    Cuerpo plantilla() {
        QString fin;
        Cuerpo c = cuerpo({}, fin, QString(), 0);
        return c;
    }

private:
    // Guards recursion so that a hostile source cannot exhaust the stack.
    struct Nivel {
        // Counts nesting on the parser and throws once the count exceeds PROFUNDIDAD_MAXIMA. The
        // destructor gives the level back when the scope exits normally or by exception.
        Nivel(Parser& p, int linea) : m_p(p) {
            if (++m_p.m_nivel > PROFUNDIDAD_MAXIMA)
                throw ErrorSintaxis(
                    linea, QStringLiteral("la plantilla anida demasiados niveles (máximo %1)").arg(PROFUNDIDAD_MAXIMA));
        }
        ~Nivel() { --m_p.m_nivel; }
        Parser& m_p;
    };

    // Clamps to the last token, which the lexer always makes Fin, so looking past the end yields
    // Fin rather than reading out of range.
    const Token& ver(int adelante = 0) const {
        const size_t i = std::min(m_i + size_t(adelante), m_t.size() - 1);
        return m_t[i];
    }
    // Never moves past the final token, so repeated takes at the end keep returning Fin. The
    // returned reference stays valid because m_t is not changed after construction.
    const Token& tomar() {
        const Token& t = m_t[m_i];
        if (m_i + 1 < m_t.size()) ++m_i;
        return t;
    }
    bool es_op(const char* op, int adelante = 0) const {
        const Token& t = ver(adelante);
        return t.tipo == TipoTok::Operador && t.texto == QLatin1String(op);
    }
    bool es_nombre(const char* nombre, int adelante = 0) const {
        const Token& t = ver(adelante);
        return t.tipo == TipoTok::Nombre && t.texto == QLatin1String(nombre);
    }

    // Wording used in "expected X but found Y" messages.
    static QString describir(const Token& t) {
        switch (t.tipo) {
        case TipoTok::Datos: return QStringLiteral("texto");
        case TipoTok::AbreVar: return QStringLiteral("'{{'");
        case TipoTok::CierraVar: return QStringLiteral("'}}'");
        case TipoTok::AbreBloque: return QStringLiteral("'{%'");
        case TipoTok::CierraBloque: return QStringLiteral("'%}'");
        case TipoTok::Nombre: return QStringLiteral("'%1'").arg(t.texto);
        case TipoTok::Texto: return QStringLiteral("un texto entre comillas");
        case TipoTok::Entero:
        case TipoTok::Real: return QStringLiteral("el número %1").arg(t.texto);
        case TipoTok::Operador: return QStringLiteral("'%1'").arg(t.texto);
        case TipoTok::Fin: return QStringLiteral("el fin de la plantilla");
        }
        return {};
    }

    // Reports the error at the line of the current, unconsumed token.
    [[noreturn]] void error_esperado(const QString& que) const {
        const Token& t = ver();
        throw ErrorSintaxis(t.linea, QStringLiteral("se esperaba %1 y se encontró %2").arg(que, describir(t)));
    }

    void esperar_op(const char* op) {
        if (!es_op(op)) error_esperado(QStringLiteral("'%1'").arg(QLatin1String(op)));
        tomar();
    }
    void esperar_cierre_bloque() {
        if (ver().tipo != TipoTok::CierraBloque) error_esperado(QStringLiteral("'%}'"));
        tomar();
    }
    QString esperar_nombre(const QString& que) {
        if (ver().tipo != TipoTok::Nombre) error_esperado(que);
        return tomar().texto;
    }

    // Statements up to one of the tags in `fin` (its name is left in `encontrado`
    // and the tag's name consumed) or to the end of the source when `fin` is empty.
    Cuerpo cuerpo(const QStringList& fin, QString& encontrado, const QString& abierto, int linea_abierto) {
        Cuerpo c;
        while (true) {
            const Token& t = ver();
            switch (t.tipo) {
            case TipoTok::Fin:
                // Fin is accepted only at the top level. Inside a block the message names the last
                // expected closer, for example endif for an if.
                if (fin.isEmpty()) return c;
                throw ErrorSintaxis(t.linea, QStringLiteral("fin inesperado de la plantilla: falta %1 para cerrar "
                                                            "el bloque '%2' abierto en la línea %3")
                                                 .arg(etiqueta(fin.last()), abierto, QString::number(linea_abierto)));
            case TipoTok::Datos: {
                auto n = std::make_unique<Nodo>();
                n->tipo = TipoNodo::Texto;
                n->linea = t.linea;
                n->texto = t.texto;
                tomar();
                c.push_back(std::move(n));
                break;
            }
            case TipoTok::AbreVar: {
                tomar();
                auto n = std::make_unique<Nodo>();
                n->tipo = TipoNodo::Salida;
                n->linea = t.linea;
                // An empty '{{ }}' gets its own message rather than the generic "expected an
                // expression".
                if (ver().tipo == TipoTok::CierraVar)
                    throw ErrorSintaxis(ver().linea, QStringLiteral("etiqueta '{{ }}' vacía"));
                n->expr = expresion();
                if (ver().tipo != TipoTok::CierraVar) error_esperado(QStringLiteral("'}}'"));
                tomar();
                c.push_back(std::move(n));
                break;
            }
            case TipoTok::AbreBloque: {
                const int linea = t.linea;
                tomar();
                const QString nombre = esperar_nombre(QStringLiteral("el nombre de una etiqueta"));
                // Expected closers are checked before keywords, so 'else' ends an if body when
                // allowed and is otherwise rejected below. Only the name is consumed here; the
                // caller consumes the '%}'.
                if (fin.contains(nombre)) {
                    encontrado = nombre;
                    return c;
                }
                if (nombre == QLatin1String("if"))
                    c.push_back(bloque_si(linea));
                else if (nombre == QLatin1String("for"))
                    c.push_back(bloque_para(linea));
                else if (nombre == QLatin1String("set"))
                    c.push_back(asignacion(linea));
                else if (nombre == QLatin1String("elif") || nombre == QLatin1String("else") ||
                         nombre == QLatin1String("endif") || nombre == QLatin1String("endfor"))
                    throw ErrorSintaxis(linea, QStringLiteral("etiqueta %1 fuera de lugar").arg(etiqueta(nombre)));
                else
                    throw ErrorSintaxis(linea, QStringLiteral("etiqueta desconocida '%1'").arg(nombre));
                break;
            }
            default: error_esperado(QStringLiteral("texto o una etiqueta"));
            }
        }
    }

    // Each Rama holds a condition and a body, with a null condition marking else. Once else is
    // seen only endif is accepted, so a later elif or else is "out of place". For example
    // if/elif/else/endif yields three ramas.
    PNodo bloque_si(int linea) {
        Nivel nivel(*this, linea);
        auto n = std::make_unique<Nodo>();
        n->tipo = TipoNodo::Si;
        n->linea = linea;
        PExpr cond = expresion();
        esperar_cierre_bloque();
        while (true) {
            Rama r;
            r.condicion = std::move(cond);
            QString fin;
            // After else the body may end only at endif.
            const bool es_sino = !r.condicion;
            r.cuerpo =
                cuerpo(es_sino ? QStringList{QStringLiteral("endif")}
                               : QStringList{QStringLiteral("elif"), QStringLiteral("else"), QStringLiteral("endif")},
                       fin, QStringLiteral("if"), linea);
            n->ramas.push_back(std::move(r));
            if (fin == QLatin1String("elif")) {
                cond = expresion();
                esperar_cierre_bloque();
            } else if (fin == QLatin1String("else")) {
                esperar_cierre_bloque();
                cond.reset();
            } else {
                esperar_cierre_bloque();
                return n;
            }
        }
    }

    // The iterable is parsed with o() rather than expresion() so a trailing 'if' is not taken as a
    // conditional expression, which lets it be rejected with a clear message.
    PNodo bloque_para(int linea) {
        Nivel nivel(*this, linea);
        auto n = std::make_unique<Nodo>();
        n->tipo = TipoNodo::Para;
        n->linea = linea;
        n->nombres.push_back(esperar_nombre(QStringLiteral("el nombre de la variable del ciclo")));
        while (es_op(",")) {
            tomar();
            n->nombres.push_back(esperar_nombre(QStringLiteral("el nombre de una variable del ciclo")));
        }
        if (!es_nombre("in")) error_esperado(QStringLiteral("'in'"));
        tomar();
        n->expr = o();
        if (es_nombre("if") || es_nombre("recursive"))
            throw ErrorSintaxis(ver().linea, QStringLiteral("'%1' no se admite en un ciclo for").arg(ver().texto));
        esperar_cierre_bloque();
        QString fin;
        n->cuerpo = cuerpo({QStringLiteral("else"), QStringLiteral("endfor")}, fin, QStringLiteral("for"), linea);
        // Only the main body is searched, so a 'loop' read in the else part does not set usa_loop.
        n->usa_loop = nombra(n->cuerpo, QStringLiteral("loop"));
        if (fin == QLatin1String("else")) {
            esperar_cierre_bloque();
            // The else body of a for ends only at endfor; that closer's '%}' is consumed by the
            // next statement.
            n->sino = cuerpo({QStringLiteral("endfor")}, fin, QStringLiteral("for"), linea);
        }
        esperar_cierre_bloque();
        return n;
    }

    // Single target only: after the name just '=' is accepted, so 'a, b = ...' fails at the comma.
    PNodo asignacion(int linea) {
        auto n = std::make_unique<Nodo>();
        n->tipo = TipoNodo::Asignar;
        n->linea = linea;
        n->nombres.push_back(esperar_nombre(QStringLiteral("el nombre de la variable")));
        esperar_op("=");
        n->expr = expresion();
        esperar_cierre_bloque();
        return n;
    }

    // ---- expressions ----

    PExpr nuevo(TipoExpr tipo, int linea) {
        auto e = std::make_unique<Expr>();
        e->tipo = tipo;
        e->linea = linea;
        return e;
    }

    // Every node that wraps another counts one level, so that long chains
    // (a ~ b ~ c ...) cannot build a tree deeper than the evaluator can walk.
    PExpr envolver(PExpr e) {
        // A node's height is one more than its tallest child, and children are looked up by
        // address in m_alturas. For 'a ~ b ~ c' the leaves get 1, (a~b) gets 2 and the whole gets
        // 3. A child not recorded there counts as 0.
        int alto = 0;
        for (const auto& h : e->hijos)
            if (h) alto = std::max(alto, m_alturas.value(h.get(), 0));
        if (alto + 1 > 4 * PROFUNDIDAD_MAXIMA)
            throw ErrorSintaxis(e->linea,
                                QStringLiteral("la expresión es demasiado larga o anidada (máximo %1 niveles)")
                                    .arg(4 * PROFUNDIDAD_MAXIMA));
        m_alturas.insert(e.get(), alto + 1);
        return e;
    }

    // Builds a left-to-right binary node; the loops below pass the tree built so far as 'a'.
    PExpr binario(Op op, PExpr a, PExpr b, int linea) {
        auto e = nuevo(TipoExpr::Binario, linea);
        e->op = op;
        e->hijos.push_back(std::move(a));
        e->hijos.push_back(std::move(b));
        return envolver(std::move(e));
    }

    // For 'x if c else y' the children are value, condition and alternative, with a null
    // alternative when no else is written. The else part recurses, so chains nest to the right.
    PExpr expresion() {
        Nivel nivel(*this, ver().linea);
        PExpr e = o();
        if (es_nombre("if")) {
            const int linea = tomar().linea;
            auto c = nuevo(TipoExpr::Condicional, linea);
            c->hijos.push_back(std::move(e));
            c->hijos.push_back(o());
            if (es_nombre("else")) {
                tomar();
                c->hijos.push_back(expresion());
            } else {
                c->hijos.push_back(nullptr);
            }
            return envolver(std::move(c));
        }
        return e;
    }

    // Left-associative: 'a or b or c' becomes (a or b) or c.
    PExpr o() {
        PExpr a = y();
        while (es_nombre("or")) {
            const int l = tomar().linea;
            a = binario(Op::O, std::move(a), y(), l);
        }
        return a;
    }

    // Binds tighter than 'or'; 'a or b and c' becomes a or (b and c).
    PExpr y() {
        PExpr a = negacion();
        while (es_nombre("and")) {
            const int l = tomar().linea;
            a = binario(Op::Y, std::move(a), negacion(), l);
        }
        return a;
    }

    // Recurses for 'not not x', with each level counted by Nivel.
    PExpr negacion() {
        if (es_nombre("not")) {
            const int l = tomar().linea;
            Nivel nivel(*this, l);
            auto e = nuevo(TipoExpr::Unario, l);
            e->op = Op::No;
            e->hijos.push_back(negacion());
            return envolver(std::move(e));
        }
        return comparacion();
    }

    // A chain becomes one node: 'a < b <= c' gives children [a, b, c] and ops [Menor, MenorIgual].
    // With no comparison operator the operand is returned unwrapped.
    PExpr comparacion() {
        PExpr a = suma();
        PExpr c;
        while (true) {
            Op op = Op::Ninguno;
            if (es_op("=="))
                op = Op::Igual;
            else if (es_op("!="))
                op = Op::Distinto;
            else if (es_op("<"))
                op = Op::Menor;
            else if (es_op("<="))
                op = Op::MenorIgual;
            else if (es_op(">"))
                op = Op::Mayor;
            else if (es_op(">="))
                op = Op::MayorIgual;
            else if (es_nombre("in"))
                op = Op::En;
            else if (es_nombre("not") && es_nombre("in", 1))
                op = Op::NoEn;
            if (op == Op::Ninguno) break;
            const int l = tomar().linea;
            if (op == Op::NoEn) tomar();
            if (!c) {
                c = nuevo(TipoExpr::Comparacion, l);
                c->hijos.push_back(std::move(a));
            }
            c->ops.push_back(op);
            c->hijos.push_back(suma());
        }
        return c ? envolver(std::move(c)) : std::move(a);
    }

    // Left-associative '+' and '-' over concatenations.
    PExpr suma() {
        PExpr a = concatenacion();
        while (es_op("+") || es_op("-")) {
            const Token& t = tomar();
            const Op op = t.texto == QLatin1String("+") ? Op::Mas : Op::Menos;
            a = binario(op, std::move(a), concatenacion(), t.linea);
        }
        return a;
    }

    // '~' binds tighter than '+' and '-' here, so 'a + b ~ c' is a + (b ~ c).
    PExpr concatenacion() {
        PExpr a = producto();
        while (es_op("~")) {
            const int l = tomar().linea;
            a = binario(Op::Concat, std::move(a), producto(), l);
        }
        return a;
    }

    // Both operands come from unario(true), so 'a * b|abs' applies abs to b only.
    PExpr producto() {
        PExpr a = unario(true);
        while (es_op("*") || es_op("/") || es_op("//") || es_op("%")) {
            const Token& t = tomar();
            Op op = Op::Por;
            if (t.texto == QLatin1String("/"))
                op = Op::Entre;
            else if (t.texto == QLatin1String("//"))
                op = Op::EntreEntero;
            else if (t.texto == QLatin1String("%"))
                op = Op::Modulo;
            a = binario(op, std::move(a), unario(true), t.linea);
        }
        return a;
    }

    // A sign's operand is parsed without filters, so filters attach to the signed whole: '-x|abs'
    // is abs(-x).
    PExpr unario(bool con_filtros) {
        PExpr e;
        if (es_op("-") || es_op("+")) {
            const Token& t = tomar();
            Nivel nivel(*this, t.linea);
            e = nuevo(TipoExpr::Unario, t.linea);
            e->op = t.texto == QLatin1String("-") ? Op::Menos : Op::Mas;
            e->hijos.push_back(unario(false));
            e = envolver(std::move(e));
        } else {
            e = postfijo(primario());
        }
        return con_filtros ? filtros_y_pruebas(std::move(e)) : std::move(e);
    }

    // True, False and None are accepted in both letter cases shown. A global-function name
    // followed by '(' becomes a Llamada; any other name followed by '(' stays a Nombre and
    // postfijo turns it into a LlamadaValor. t still refers into m_t after tomar().
    PExpr primario() {
        const Token& t = ver();
        switch (t.tipo) {
        case TipoTok::Nombre: {
            tomar();
            const QString& n = t.texto;
            if (n == QLatin1String("true") || n == QLatin1String("True")) return constante(Valor(true), t.linea);
            if (n == QLatin1String("false") || n == QLatin1String("False")) return constante(Valor(false), t.linea);
            if (n == QLatin1String("none") || n == QLatin1String("None")) return constante(Valor::nulo(), t.linea);
            if (es_op("(") && es_funcion_global(n)) {
                auto e = nuevo(TipoExpr::Llamada, t.linea);
                e->nombre = n;
                argumentos_posicionales(*e);
                return envolver(std::move(e));
            }
            auto e = nuevo(TipoExpr::Nombre, t.linea);
            e->nombre = n;
            return envolver(std::move(e));
        }
        case TipoTok::Texto: {
            QString s = tomar().texto;
            while (ver().tipo == TipoTok::Texto) s += tomar().texto;  // 'a' 'b' is 'ab'
            return constante(Valor(s), t.linea);
        }
        case TipoTok::Entero: tomar(); return constante(Valor(t.entero), t.linea);
        case TipoTok::Real: tomar(); return constante(Valor(t.real), t.linea);
        case TipoTok::Operador:
            if (t.texto == QLatin1String("(")) {
                tomar();
                // A parenthesized expression yields the inner node itself; no grouping node is
                // added.
                PExpr e = expresion();
                if (es_op(","))
                    throw ErrorSintaxis(ver().linea, QStringLiteral("las tuplas no se admiten; use una lista [a, b]"));
                esperar_op(")");
                return e;
            }
            if (t.texto == QLatin1String("[")) {
                tomar();
                auto e = nuevo(TipoExpr::Lista, t.linea);
                while (!es_op("]")) {
                    e->hijos.push_back(expresion());
                    if (!es_op(",")) break;
                    tomar();
                }
                esperar_op("]");
                return envolver(std::move(e));
            }
            break;
        default: break;
        }
        // Reached for any other token, including Fin and a closing tag.
        error_esperado(QStringLiteral("una expresión"));
    }

    PExpr constante(Valor v, int linea) {
        auto e = nuevo(TipoExpr::Constante, linea);
        e->valor = std::move(v);
        return envolver(std::move(e));
    }

    // A trailing comma is allowed, so 'f(a,)' parses with one argument.
    void argumentos_posicionales(Expr& e) {
        esperar_op("(");
        while (!es_op(")")) {
            // 'name =' is detected by one-token lookahead and rejected.
            if (ver().tipo == TipoTok::Nombre && es_op("=", 1))
                throw ErrorSintaxis(ver().linea, QStringLiteral("aquí no se admiten argumentos con nombre"));
            e.hijos.push_back(expresion());
            if (!es_op(",")) break;
            tomar();
        }
        esperar_op(")");
    }

    // Loops over chained accessors. '.N' becomes an index, '.name(' a method call with the target
    // as first child, '.name' an attribute, '[...]' an index or slice, and '(' a call on the
    // value.
    PExpr postfijo(PExpr e) {
        while (true) {
            if (es_op(".")) {
                const int l = tomar().linea;
                const Token& t = ver();
                if (t.tipo == TipoTok::Entero) {  // seq.0 is seq[0]
                    tomar();
                    auto i = nuevo(TipoExpr::Indice, l);
                    i->hijos.push_back(std::move(e));
                    i->hijos.push_back(constante(Valor(t.entero), l));
                    e = envolver(std::move(i));
                    continue;
                }
                const QString nombre = esperar_nombre(QStringLiteral("el nombre de un atributo"));
                if (es_op("(")) {
                    auto m = nuevo(TipoExpr::Metodo, l);
                    m->nombre = nombre;
                    m->hijos.push_back(std::move(e));
                    argumentos_posicionales(*m);
                    e = envolver(std::move(m));
                } else {
                    auto a = nuevo(TipoExpr::Atributo, l);
                    a->nombre = nombre;
                    a->hijos.push_back(std::move(e));
                    e = envolver(std::move(a));
                }
            } else if (es_op("[")) {
                const int l = tomar().linea;
                PExpr inicio, fin;
                bool rebanada = false;
                if (!es_op(":")) inicio = expresion();
                if (es_op(":")) {
                    tomar();
                    rebanada = true;
                    if (!es_op("]")) fin = expresion();
                }
                esperar_op("]");
                // A slice keeps three children (target, start, end), and either bound may be null,
                // as in 'x[:]'. An index keeps target and key.
                auto i = nuevo(rebanada ? TipoExpr::Rebanada : TipoExpr::Indice, l);
                i->hijos.push_back(std::move(e));
                i->hijos.push_back(std::move(inicio));
                if (rebanada) i->hijos.push_back(std::move(fin));
                e = envolver(std::move(i));
            } else if (es_op("(")) {
                auto c = nuevo(TipoExpr::LlamadaValor, ver().linea);
                c->hijos.push_back(std::move(e));
                argumentos_posicionales(*c);
                e = envolver(std::move(c));
            } else {
                return e;
            }
        }
    }

    // A filter node's children are the input followed by one slot per declared parameter, and
    // unset slots stay null. A test takes positional arguments only, and their count must match
    // exactly: 'x is divisibleby(3)' passes while 'x is divisibleby' fails.
    PExpr filtros_y_pruebas(PExpr e) {
        while (true) {
            if (es_op("|")) {
                const int l = tomar().linea;
                const QString nombre = esperar_nombre(QStringLiteral("el nombre de un filtro"));
                const DefFiltro* def = buscar_filtro(nombre);
                if (!def) throw ErrorSintaxis(l, QStringLiteral("filtro desconocido '%1'").arg(nombre));
                auto f = nuevo(TipoExpr::Filtro, l);
                f->nombre = nombre;
                f->hijos.push_back(std::move(e));
                // The slots are sized here so argumentos_de_filtro can fill keyword arguments by
                // index.
                f->hijos.resize(1 + def->params.size());
                if (es_op("(")) argumentos_de_filtro(*f, *def);
                e = envolver(std::move(f));
            } else if (es_nombre("is")) {
                const int l = tomar().linea;
                bool negada = false;
                if (es_nombre("not")) {
                    tomar();
                    negada = true;
                }
                const QString nombre = esperar_nombre(QStringLiteral("el nombre de una prueba"));
                const int n = argumentos_prueba(nombre);
                if (n < 0) throw ErrorSintaxis(l, QStringLiteral("prueba desconocida '%1'").arg(nombre));
                auto p = nuevo(TipoExpr::Prueba, l);
                p->nombre = nombre;
                p->negada = negada;
                p->hijos.push_back(std::move(e));
                if (es_op("(")) argumentos_posicionales(*p);
                if (int(p->hijos.size()) - 1 != n)
                    throw ErrorSintaxis(
                        l, QStringLiteral("la prueba '%1' lleva %2 argumento(s)").arg(nombre, QString::number(n)));
                e = envolver(std::move(p));
            } else {
                return e;
            }
        }
    }

    // Positional arguments fill slots in order, counted apart from keyword ones; a keyword
    // argument goes to its parameter's slot. 'truncate(10, end="..")' sets slots 0 and 2, while
    // 'trim("x", chars="y")' fails as a repeated argument.
    void argumentos_de_filtro(Expr& f, const DefFiltro& def) {
        esperar_op("(");
        size_t posicion = 0;
        while (!es_op(")")) {
            const int l = ver().linea;
            size_t destino = 0;
            if (ver().tipo == TipoTok::Nombre && es_op("=", 1)) {
                const QString nombre = tomar().texto;
                tomar();
                auto it = std::find_if(def.params.begin(), def.params.end(),
                                       [&](const char* p) { return nombre == QLatin1String(p); });
                if (it == def.params.end())
                    throw ErrorSintaxis(
                        l, QStringLiteral("el filtro '%1' no tiene el argumento '%2'").arg(f.nombre, nombre));
                destino = size_t(it - def.params.begin());
            } else {
                destino = posicion++;
                if (destino >= def.params.size())
                    throw ErrorSintaxis(l, QStringLiteral("demasiados argumentos para el filtro '%1'").arg(f.nombre));
            }
            if (f.hijos[1 + destino])
                throw ErrorSintaxis(l, QStringLiteral("argumento repetido en el filtro '%1'").arg(f.nombre));
            f.hijos[1 + destino] = expresion();
            if (!es_op(",")) break;
            tomar();
        }
        esperar_op(")");
    }

    std::vector<Token> m_t;
    // Index of the current token; tomar() keeps it inside the vector.
    size_t m_i = 0;
    // Current depth counted by Nivel guards.
    int m_nivel = 0;
    // Heights of the nodes built so far, keyed by node address and kept for the parser's lifetime.
    QHash<const Expr*, int> m_alturas;
};

// ---- names read from the context ------------------------------------------------

class Buscador {
public:
    // Names read without a binding in any open scope. As a set, repeats collapse and the result
    // comes out sorted.
    std::set<QString> usadas;

    void cuerpo(const Cuerpo& c) {
        for (const auto& n : c) nodo(*n);
    }

    // An assignment's expression is visited before its name is bound, so '{% set x = x %}' reports
    // x as read. The binding goes into the innermost scope, so a set inside a for body is dropped
    // when that scope is popped.
    void nodo(const Nodo& n) {
        switch (n.tipo) {
        case TipoNodo::Texto: break;
        case TipoNodo::Salida: expr(n.expr.get()); break;
        case TipoNodo::Asignar:
            expr(n.expr.get());
            m_ambitos.back().insert(n.nombres.front());
            break;
        case TipoNodo::Si: {
            // A name set in any branch is bound after the block; each branch
            // starts from what was bound before it.
            const std::set<QString> base = m_ambitos.back();
            // Only the innermost scope is copied and merged; outer scopes are not touched by an
            // if.
            std::set<QString> union_ramas = base;
            for (const auto& r : n.ramas) {
                m_ambitos.back() = base;
                expr(r.condicion.get());
                cuerpo(r.cuerpo);
                union_ramas.insert(m_ambitos.back().begin(), m_ambitos.back().end());
            }
            m_ambitos.back() = std::move(union_ramas);
            break;
        }
        // The iterable is checked in the enclosing scopes. The body also sees the loop names and
        // 'loop', while the else body gets a fresh empty scope where those names are unbound.
        case TipoNodo::Para: {
            expr(n.expr.get());
            std::set<QString> propios(n.nombres.begin(), n.nombres.end());
            propios.insert(QStringLiteral("loop"));
            m_ambitos.push_back(std::move(propios));
            cuerpo(n.cuerpo);
            m_ambitos.pop_back();
            m_ambitos.emplace_back();
            cuerpo(n.sino);
            m_ambitos.pop_back();
            break;
        }
        }
    }

    // Only Nombre nodes count, so attribute, method, filter and 'range' names are never reported.
    void expr(const Expr* e) {
        if (!e) return;
        if (e->tipo == TipoExpr::Nombre && !ligado(e->nombre)) usadas.insert(e->nombre);
        for (const auto& h : e->hijos) expr(h.get());
    }

private:
    // A name is bound if any open scope holds it.
    bool ligado(const QString& n) const {
        for (const auto& a : m_ambitos)
            if (a.count(n)) return true;
        return false;
    }
    // Starts with one top-level scope, so back() always has a scope to use.
    std::vector<std::set<QString>> m_ambitos{1};
};

}  // namespace

// 'range' is the only name that parses as a global function call.
bool es_funcion_global(const QString& nombre) { return nombre == QLatin1String("range"); }
bool es_filtro(const QString& nombre) { return buscar_filtro(nombre) != nullptr; }
bool es_prueba(const QString& nombre) { return argumentos_prueba(nombre) >= 0; }

// In table order, so aliases such as 'd' and 'e' appear as their own entries.
QStringList nombres_de_filtros() {
    QStringList r;
    for (const auto& f : filtros()) r << QString::fromLatin1(f.nombre);
    return r;
}

// Sorted here because the order of QHash keys is unspecified.
QStringList nombres_de_pruebas() {
    QStringList r = pruebas().keys();
    r.sort();
    return r;
}

// Lexes, parses, then collects the names the template reads from its context. Any ErrorSintaxis
// propagates out before a tree is returned.
std::shared_ptr<Arbol> analizar_fuente(const QString& fuente) {
    auto arbol = std::make_shared<Arbol>();
    Parser p(Lexer(fuente).tokens());
    arbol->cuerpo = p.plantilla();
    Buscador b;
    b.cuerpo(arbol->cuerpo);
    arbol->variables = std::move(b.usadas);
    // The size is clamped to TAMANO_MAXIMO before the conversion to int.
    arbol->tamano_fuente = int(std::min<qsizetype>(fuente.size(), TAMANO_MAXIMO));
    return arbol;
}

}  // namespace tessivo::motor
