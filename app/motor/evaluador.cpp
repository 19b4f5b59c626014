// Evaluator of the template engine: values, operators, filters, tests, text
// methods and the rendering walk, with the budgets that keep a hostile
// template from hanging or exhausting the program.
#include "app/motor/interno.h"

#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace tessivo::motor {

// ---- Valor -------------------------------------------------------------------------

namespace {

// Depth of a list or map holding `elementos`; refused beyond the bound so that
// comparing, printing and destroying a value never recurse deeper than it.
template <typename It, typename Valor_de>
unsigned short profundidad_de(It desde, It hasta, Valor_de valor) {
    // An empty container gets depth 1; otherwise the depth is one more than the deepest element,
    // as reported by each element's own profundidad().
    int p = 0;
    for (; desde != hasta; ++desde) p = std::max(p, valor(*desde).profundidad());
    // Refusing here, at construction, means no stored Valor ever has a depth above
    // PROFUNDIDAD_VALORES, so later recursive walks inherit that bound without checking it again.
    if (p + 1 > PROFUNDIDAD_VALORES)
        throw ErrorLimite(QStringLiteral("La plantilla anida demasiadas listas una dentro de otra (máximo %1 niveles).")
                              .arg(PROFUNDIDAD_VALORES));
    return static_cast<unsigned short>(p + 1);
}

unsigned short profundidad_lista(const Valor::Lista& l) {
    // The projection hands back each list element itself; the map overload below projects the
    // mapped value instead, so map keys never add depth.
    return profundidad_de(l.begin(), l.end(), [](const Valor& v) -> const Valor& { return v; });
}

}  // namespace

// The depth is computed in the initializer list, while `l` is still intact; the body runs after
// every initializer, so moving `l` into the shared pointer there cannot leave the depth computed
// over an emptied list.
Valor::Valor(Lista l) : m_tipo(Tipo::Lista), m_profundidad(profundidad_lista(l)) {
    m_lista = std::make_shared<const Lista>(std::move(l));
}

// Only the values of the map are measured; keys are plain texts and do not count towards the
// nesting bound.
Valor::Valor(Mapa m)
    : m_tipo(Tipo::Mapa),
      m_profundidad(profundidad_de(m.begin(), m.end(), [](const auto& par) -> const Valor& { return par.second; })) {
    m_mapa = std::make_shared<const Mapa>(std::move(m));
}

// A value built here is marked as ready HTML: the output step and the |escape filter both check
// es_seguro() and pass it through unescaped.
Valor Valor::seguro(const QString& html) {
    Valor v(html);
    v.m_seguro = true;
    return v;
}

// The name is kept with the undefined value so that fallar_indefinido can cite it in its message;
// printing the value through a_texto still gives an empty text.
Valor Valor::indefinido(const QString& nombre) {
    Valor v;
    v.m_texto = nombre;
    return v;
}

Valor Valor::nulo() {
    Valor v;
    v.m_tipo = Tipo::Nulo;
    return v;
}

// Shares the given list without copying it. A null pointer still yields a list: depth 1, and
// elementos() then returns the static empty list.
Valor Valor::lista(std::shared_ptr<const Lista> l) {
    Valor v;
    v.m_tipo = Tipo::Lista;
    v.m_profundidad = l ? profundidad_lista(*l) : 1;
    v.m_lista = std::move(l);
    return v;
}

// The function-local static lets every caller take a reference even from a value that holds no
// list; non-list values therefore read as empty sequences.
const Valor::Lista& Valor::elementos() const {
    static const Lista vacia;
    return m_lista ? *m_lista : vacia;
}

const Valor::Mapa& Valor::miembros() const {
    static const Mapa vacio;
    return m_mapa ? *m_mapa : vacio;
}

namespace {

// The result always contains '.' or 'e', so a real never prints like an integer: 3.0 gives "3"
// from the shortest form and then "3.0", while 1e20 already has an 'e' and stays as it is.
QString numero_real(double d) {
    if (std::isnan(d)) return QStringLiteral("nan");
    if (std::isinf(d)) return d > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    QString s = QString::number(d, 'g', QLocale::FloatingPointShortest);
    if (!s.contains(QLatin1Char('.')) && !s.contains(QLatin1Char('e'))) s += QStringLiteral(".0");
    return s;
}

// How a value looks inside a printed list: texts quoted.
void representar(const Valor& v, QString& out) {
    // The size check runs on entry to every nested call, so a huge or deeply repeated list stops
    // within one piece of the limit instead of being printed in full.
    if (out.size() > TAMANO_MAXIMO)
        throw ErrorLimite(QStringLiteral("La plantilla produce un texto demasiado grande (máximo %1 caracteres).")
                              .arg(TAMANO_MAXIMO));
    switch (v.tipo()) {
    case Valor::Tipo::Texto: {
        QString s = v.cadena();
        // Backslashes are doubled before quotes are escaped; in the other order the backslash
        // added in front of a quote would itself be doubled. For example, it's becomes 'it\'s'.
        s.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('\''), QLatin1String("\\'"));
        out += QLatin1Char('\'') + s + QLatin1Char('\'');
        break;
    }
    case Valor::Tipo::Lista: {
        out += QLatin1Char('[');
        bool primero = true;
        for (const auto& e : v.elementos()) {
            if (!primero) out += QLatin1String(", ");
            primero = false;
            representar(e, out);
        }
        out += QLatin1Char(']');
        break;
    }
    case Valor::Tipo::Mapa: {
        out += QLatin1Char('{');
        bool primero = true;
        for (const auto& [k, e] : v.miembros()) {
            if (!primero) out += QLatin1String(", ");
            primero = false;
            // Keys are routed through the Texto case, so they print quoted exactly like text
            // elements.
            representar(Valor(k), out);
            out += QLatin1String(": ");
            representar(e, out);
        }
        out += QLatin1Char('}');
        break;
    }
    // Inside a printed container an undefined element shows as Undefined, whereas a_texto at top
    // level prints it as nothing.
    case Valor::Tipo::Indefinido: out += QLatin1String("Undefined"); break;
    // Numbers, booleans and null fall back to their top-level spelling from a_texto.
    default: out += v.a_texto();
    }
}

}  // namespace

// These are the top-level spellings: a text prints raw without quotes, booleans and null use the
// True, False and None forms, and only containers go through the quoting walk in representar.
QString Valor::a_texto() const {
    switch (m_tipo) {
    case Tipo::Indefinido: return {};
    case Tipo::Nulo: return QStringLiteral("None");
    case Tipo::Logico: return m_logico ? QStringLiteral("True") : QStringLiteral("False");
    case Tipo::Entero: return QString::number(m_entero);
    case Tipo::Real: return numero_real(m_real);
    case Tipo::Texto: return m_texto;
    case Tipo::Lista:
    case Tipo::Mapa: {
        QString s;
        representar(*this, s);
        return s;
    }
    }
    return {};
}

// Zero, 0.0, an empty text, an empty list and an empty map are false, as are undefined and null. A
// NaN compares unequal to zero and so is true.
bool Valor::verdadero() const {
    switch (m_tipo) {
    case Tipo::Indefinido:
    case Tipo::Nulo: return false;
    case Tipo::Logico: return m_logico;
    case Tipo::Entero: return m_entero != 0;
    case Tipo::Real: return m_real != 0;
    case Tipo::Texto: return !m_texto.isEmpty();
    case Tipo::Lista: return !elementos().empty();
    case Tipo::Mapa: return !miembros().empty();
    }
    return false;
}

ErrorSintaxis::ErrorSintaxis(int linea, const QString& detalle)
    : ErrorMotor(QStringLiteral("Error de sintaxis en la línea %1: %2").arg(linea).arg(detalle)),
      m_linea(linea),
      m_detalle(detalle) {}

// A PlantillaCompilada without a tree reports no variables through the static empty set instead of
// dereferencing a null pointer.
const std::set<QString>& PlantillaCompilada::variables() const {
    static const std::set<QString> vacio;
    return m_arbol ? m_arbol->variables : vacio;
}

namespace {

// Integers and reals share the name "numero" in messages, matching how the operators treat them as
// one kind.
QString nombre_tipo(const Valor& v) {
    switch (v.tipo()) {
    case Valor::Tipo::Indefinido: return QStringLiteral("indefinido");
    case Valor::Tipo::Nulo: return QStringLiteral("none");
    case Valor::Tipo::Logico: return QStringLiteral("logico");
    case Valor::Tipo::Entero:
    case Valor::Tipo::Real: return QStringLiteral("numero");
    case Valor::Tipo::Texto: return QStringLiteral("texto");
    case Valor::Tipo::Lista: return QStringLiteral("lista");
    case Valor::Tipo::Mapa: return QStringLiteral("mapa");
    }
    return {};
}

// Being [[noreturn]], the call can serve as a one-line guard, and the code after it may assume the
// value is defined.
[[noreturn]] void fallar_indefinido(const Valor& v, const QString& accion) {
    throw ErrorIndefinido(QStringLiteral("No se puede %1: '%2' no está definido.").arg(accion, v.cadena()));
}

// The underscore rule is applied to attribute names, to text index keys and to method names, so
// every way of naming a member goes through this one check.
void revisar_nombre_seguro(const QString& nombre) {
    if (nombre.startsWith(QLatin1Char('_')))
        throw ErrorSeguridad(QStringLiteral("Acceso bloqueado por seguridad: una plantilla no puede usar '%1' "
                                            "(los nombres que empiezan con '_' no están permitidos).")
                                 .arg(nombre));
}

// Each low surrogate is the second half of a pair, so one is subtracted per pair: "a" followed by
// an emoji has size 3 and gives 2.
qsizetype puntos_de_codigo(const QString& s) {
    qsizetype n = s.size();
    for (QChar c : s)
        if (c.isLowSurrogate()) --n;
    return n;
}

// Qt::CaseSensitive compares by UTF-16 code unit values without locale rules, so "Z" sorts before
// "a".
int comparar_texto(const QString& a, const QString& b) { return QString::compare(a, b, Qt::CaseSensitive); }

// A character is uppercased at the start of the text and after whitespace or any of - ( [ { <, and
// every other character is lowercased. For example, "ana-MARÍA (de)" becomes "Ana-María (De)".
QString titulo(const QString& s) {
    QString r;
    r.reserve(s.size());
    bool inicio = true;
    for (QChar c : s) {
        r += inicio ? c.toUpper() : c.toLower();
        inicio = c.isSpace() || QStringLiteral("-([{<").contains(c);
    }
    return r;
}

// Only the first UTF-16 unit is uppercased and all the rest is lowercased: "hOLA mUNDO" becomes
// "Hola mundo".
QString capitalizar(const QString& s) {
    if (s.isEmpty()) return s;
    return s.left(1).toUpper() + s.mid(1).toLower();
}

// |escape writes the double quote as the Jinja filter does ("&#34;"); the
// automatic escaping of an HTML body as "&quot;", one of the entities the
// plain-text part of a mail turns back into characters.
QString escapar_html(const QString& s, QLatin1String comillas = QLatin1String("&#34;")) {
    // Each input character is mapped once in a single pass, so the '&' of an entity just written
    // is never escaped again. The longest replacement is "&quot;", at six characters.
    QString r;
    r.reserve(s.size());
    for (QChar c : s) {
        switch (c.unicode()) {
        case '&': r += QLatin1String("&amp;"); break;
        case '<': r += QLatin1String("&lt;"); break;
        case '>': r += QLatin1String("&gt;"); break;
        case '"': r += comillas; break;
        case '\'': r += QLatin1String("&#39;"); break;
        default: r += c;
        }
    }
    return r;
}

// The automatic escaping of output nodes goes through here, so the only difference from |escape is
// the spelling of the double quote.
QString escapar_cuerpo(const QString& s) { return escapar_html(s, QLatin1String("&quot;")); }

// ---- the rendering walk ----------------------------------------------------------

class Evaluador {
public:
    // Motor::renderizar passes exactly one non-null context. The options are held by reference and
    // must outlive the evaluator, which holds for the single call that builds and uses it.
    Evaluador(const ContextoTexto* t, const ContextoValores* v, int tamano_fuente, const Opciones& opciones)
        : m_ctx_texto(t), m_ctx_valores(v), m_opciones(opciones) {
        // The reserve is sized as the source plus a quarter plus 64, capped at the maximum output:
        // a 1000-character template reserves 1314.
        m_salida.reserve(std::min<qsizetype>(qsizetype(tamano_fuente) + tamano_fuente / 4 + 64, TAMANO_MAXIMO));
        // The base scope guarantees that m_ambitos.back() exists for a top-level assignment before
        // any loop has pushed its own scope.
        m_ambitos.emplace_back();
    }

    QString ejecutar(const Cuerpo& c) {
        cuerpo(c);
        // The output is moved out, so each evaluator is meant to run once.
        return std::move(m_salida);
    }

private:
    using Ambito = std::vector<std::pair<QString, Valor>>;

    // ---- budgets ----

    // Characters made or scanned and values compared share one count.
    void gastar_caracteres(qint64 n) {
        // One counter covers characters produced, characters scanned and values compared, so cheap
        // operations repeated many times still reach the budget.
        m_caracteres += n;
        if (m_caracteres > m_opciones.presupuesto.trabajo)
            throw ErrorLimite(QStringLiteral("La plantilla hace demasiado trabajo con textos o listas (máximo %1 "
                                             "operaciones por correo).")
                                  .arg(m_opciones.presupuesto.trabajo));
    }
    // This is a separate count of list elements created or copied, checked against its own budget.
    void gastar_elementos(qint64 n) {
        m_elementos += n;
        if (m_elementos > m_opciones.presupuesto.elementos)
            throw ErrorLimite(QStringLiteral("La plantilla crea demasiados elementos de lista (máximo %1 por correo).")
                                  .arg(m_opciones.presupuesto.elementos));
    }
    // A text about to be made of `n` characters.
    void texto_nuevo(qint64 n) {
        // The size limit is checked before the text exists, so an oversized result is refused
        // without being allocated; it is then also charged as work.
        if (n > TAMANO_MAXIMO)
            throw ErrorLimite(QStringLiteral("La plantilla produce un texto demasiado grande (máximo %1 caracteres).")
                                  .arg(TAMANO_MAXIMO));
        gastar_caracteres(n);
    }
    // The counter is shared by every loop, nested ones included, so two nested loops of 1000
    // passes each cost 1000 + 1000·1000 passes.
    void pasada() {
        if (++m_pasadas > m_opciones.presupuesto.pasadas)
            throw ErrorLimite(QStringLiteral("La plantilla repite un ciclo demasiadas veces (máximo %1 vueltas).")
                                  .arg(m_opciones.presupuesto.pasadas));
    }

    QString como_texto(const Valor& v) {
        // An existing text is returned without charge; only a conversion that builds a new text is
        // paid for by its length.
        if (v.tipo() == Valor::Tipo::Texto) return v.cadena();
        QString s = v.a_texto();
        gastar_caracteres(s.size());
        return s;
    }

    void escribir(const QString& s) {
        // The check comes before the append, so the output can never exceed TAMANO_MAXIMO.
        if (m_salida.size() + s.size() > TAMANO_MAXIMO)
            throw ErrorLimite(QStringLiteral("La plantilla produce un texto demasiado grande (máximo %1 caracteres).")
                                  .arg(TAMANO_MAXIMO));
        m_salida += s;
    }

    // ---- statements ----

    void cuerpo(const Cuerpo& c) {
        for (const auto& n : c) nodo(*n);
    }

    void nodo(const Nodo& n) {
        switch (n.tipo) {
        case TipoNodo::Texto: escribir(n.texto); break;
        case TipoNodo::Salida: {
            // A text value is used as it is; any other type is converted and charged through
            // como_texto.
            const Valor v = eval(*n.expr);
            const QString& s = v.tipo() == Valor::Tipo::Texto ? v.cadena() : como_texto(v);
            // When the caller asks for it, an empty printed value is traced through its chain of
            // filters to the first operand, and if that operand is a bare name it is recorded. For
            // example, {{ nombre|upper }} with an empty nombre records "nombre", while {{ a.b }}
            // records nothing.
            if (m_opciones.vacias && s.isEmpty()) {
                const Expr* e = n.expr.get();
                while (e->tipo == TipoExpr::Filtro && !e->hijos.empty()) e = e->hijos.front().get();
                if (e->tipo == TipoExpr::Nombre) m_opciones.vacias->insert(e->nombre);
            }
            // Values marked safe skip escaping. Otherwise the escaping pass over the text is
            // charged as work before the longer escaped text is written.
            if (m_opciones.escapar_html && !v.es_seguro()) {
                gastar_caracteres(s.size());
                escribir(escapar_cuerpo(s));
            } else {
                escribir(s);
            }
            break;
        }
        // An assignment goes into the innermost scope. Inside a loop body that is the loop's
        // scope, which is cleared on every pass and popped at the end, so the value does not
        // survive the loop.
        case TipoNodo::Asignar: ligar(m_ambitos.back(), n.nombres.front(), eval(*n.expr)); break;
        // Only the first branch whose condition is true, or the branch with no condition, runs;
        // the remaining conditions are never evaluated.
        case TipoNodo::Si:
            for (const auto& r : n.ramas) {
                if (!r.condicion || eval(*r.condicion).verdadero()) {
                    cuerpo(r.cuerpo);
                    break;
                }
            }
            break;
        case TipoNodo::Para: para(n); break;
        }
    }

    // An existing binding of the same name is overwritten in place, so each name appears at most
    // once per scope and lookups find the latest value.
    static void ligar(Ambito& a, const QString& nombre, Valor v) {
        for (auto& [k, valor] : a)
            if (k == nombre) {
                valor = std::move(v);
                return;
            }
        a.emplace_back(nombre, std::move(v));
    }

    // A list is walked in place through a pointer into its shared storage, with no copy and no
    // element charge. Any other value is first converted by a_lista into a list owned by `propia`,
    // which keeps that pointer valid for the whole loop.
    void para(const Nodo& n) {
        const Valor seq = eval(*n.expr);
        Valor propia;
        const Valor::Lista* elementos = &seq.elementos();
        if (seq.tipo() != Valor::Tipo::Lista) {
            propia = Valor(a_lista(seq, QStringLiteral("recorrer")));
            elementos = &propia.elementos();
        }
        // An empty sequence, including an undefined one, runs the else body in a scope of its own
        // so that its assignments are dropped afterwards.
        if (elementos->empty()) {
            m_ambitos.emplace_back();
            cuerpo(n.sino);
            m_ambitos.pop_back();
            return;
        }
        const qint64 total = qint64(elementos->size());
        // One scope serves the whole loop, and it is popped after the last pass.
        m_ambitos.emplace_back();
        for (qint64 i = 0; i < total; ++i) {
            pasada();
            // Taken afresh on every pass: nested loops may reallocate m_ambitos.
            Ambito& a = m_ambitos.back();
            // Clearing the scope removes the previous pass's loop variables and any assignments
            // made in the body, so each pass starts from the same bindings.
            a.clear();
            const Valor& e = (*elementos)[size_t(i)];
            // With several names, each element must be a list of exactly that many items: for a, b
            // in [[1, 2], [3, 4]] binds 1, 2 and then 3, 4, and an element of any other shape
            // throws.
            if (n.nombres.size() == 1) {
                a.emplace_back(n.nombres.front(), e);
            } else {
                if (e.tipo() != Valor::Tipo::Lista || e.elementos().size() != n.nombres.size())
                    throw ErrorMotor(QStringLiteral("No se pueden repartir los elementos del ciclo en %1 variables.")
                                         .arg(n.nombres.size()));
                for (size_t k = 0; k < n.nombres.size(); ++k) a.emplace_back(n.nombres[k], e.elementos()[k]);
            }
            // When the body never refers to loop, the per-pass map is not built at all.
            if (!n.usa_loop) {
                cuerpo(n.cuerpo);
                continue;
            }
            // For three elements, the first pass gives index 1, index0 0, revindex 3, revindex0 2,
            // first true, last false and length 3.
            Valor::Mapa loop{
                {QStringLiteral("index"), Valor(i + 1)},        {QStringLiteral("index0"), Valor(i)},
                {QStringLiteral("revindex"), Valor(total - i)}, {QStringLiteral("revindex0"), Valor(total - i - 1)},
                {QStringLiteral("first"), Valor(i == 0)},       {QStringLiteral("last"), Valor(i == total - 1)},
                {QStringLiteral("length"), Valor(total)},
            };
            a.emplace_back(QStringLiteral("loop"), Valor(std::move(loop)));
            cuerpo(n.cuerpo);
        }
        m_ambitos.pop_back();
    }

    // An undefined value gives an empty list, so looping over a missing name runs the else body.
    // Numbers, booleans and null throw, with `accion` naming the attempted operation.
    Valor::Lista a_lista(const Valor& v, const QString& accion) {
        Valor::Lista l;
        switch (v.tipo()) {
        case Valor::Tipo::Indefinido: break;
        case Valor::Tipo::Lista:
            // Copying a list costs one element per item, even though the elements themselves may
            // share their storage.
            gastar_elementos(qint64(v.elementos().size()));
            l = v.elementos();
            break;
        // A text becomes one element per code point, with a surrogate pair kept together: "a"
        // followed by an emoji gives two one-character texts. The charge is one element per UTF-16
        // unit.
        case Valor::Tipo::Texto: {
            const QString& s = v.cadena();
            gastar_elementos(s.size());
            l.reserve(size_t(s.size()));
            for (qsizetype i = 0; i < s.size(); ++i) {
                if (s.at(i).isHighSurrogate() && i + 1 < s.size()) {
                    l.emplace_back(s.mid(i, 2));
                    ++i;
                } else {
                    l.emplace_back(QString(s.at(i)));
                }
            }
            break;
        }
        case Valor::Tipo::Mapa:
            gastar_elementos(qint64(v.miembros().size()));
            // A map yields its keys in the map's iteration order; the values are dropped.
            for (const auto& [k, e] : v.miembros()) l.emplace_back(k);
            break;
        default: throw ErrorMotor(QStringLiteral("No se puede %1 un valor de tipo %2.").arg(accion, nombre_tipo(v)));
        }
        return l;
    }

    // ---- names ----

    Valor buscar(const QString& nombre) const {
        // Scopes are searched innermost first, then the text context, then the value context, so
        // loop variables and assignments shadow context entries of the same name. A miss yields an
        // undefined value that carries the name.
        for (auto a = m_ambitos.rbegin(); a != m_ambitos.rend(); ++a)
            for (const auto& [k, v] : *a)
                if (k == nombre) return v;
        if (m_ctx_texto) {
            auto it = m_ctx_texto->find(nombre);
            if (it != m_ctx_texto->end()) return Valor(it->second);
        }
        if (m_ctx_valores) {
            auto it = m_ctx_valores->find(nombre);
            if (it != m_ctx_valores->end()) return it->second;
        }
        return Valor::indefinido(nombre);
    }

    bool existe(const QString& nombre) const { return !buscar(nombre).es_indefinido(); }

    // ---- expressions ----

    Valor eval(const Expr& e) {
        switch (e.tipo) {
        case TipoExpr::Constante: return e.valor;
        case TipoExpr::Nombre: return buscar(e.nombre);
        // A list literal is charged for its size before any item is evaluated.
        case TipoExpr::Lista: {
            Valor::Lista l;
            l.reserve(e.hijos.size());
            gastar_elementos(qint64(e.hijos.size()));
            for (const auto& h : e.hijos) l.push_back(eval(*h));
            return Valor(std::move(l));
        }
        case TipoExpr::Atributo: return atributo(eval(*e.hijos[0]), e.nombre);
        case TipoExpr::Indice: return indice(eval(*e.hijos[0]), eval(*e.hijos[1]));
        case TipoExpr::Rebanada: return rebanada(e);
        case TipoExpr::Metodo: return metodo(e);
        case TipoExpr::Llamada: return llamada(e);
        // No value in this evaluator is callable, so this case always throws, with the undefined
        // message when the callee is missing.
        case TipoExpr::LlamadaValor: {
            const Valor v = eval(*e.hijos[0]);
            if (v.es_indefinido()) fallar_indefinido(v, QStringLiteral("llamar a un valor"));
            throw ErrorMotor(
                QStringLiteral("Un valor de tipo %1 no se puede llamar como función.").arg(nombre_tipo(v)));
        }
        case TipoExpr::Filtro: return filtro(e);
        case TipoExpr::Prueba: {
            const bool r = prueba(e);
            // A negated test ("is not") simply flips the boolean result.
            return Valor(e.negada ? !r : r);
        }
        case TipoExpr::Unario: return unario(e);
        case TipoExpr::Binario: return binario(e);
        case TipoExpr::Comparacion: return comparacion(e);
        case TipoExpr::Condicional:
            // hijos[1] is the condition, hijos[0] the value when true and hijos[2] the optional
            // else part. Without an else part a false condition yields an undefined value with an
            // empty name, which prints as nothing.
            if (eval(*e.hijos[1]).verdadero()) return eval(*e.hijos[0]);
            if (e.hijos[2]) return eval(*e.hijos[2]);
            return Valor::indefinido(QString());
        }
        return {};
    }

    Valor atributo(const Valor& v, const QString& nombre) {
        // The name check comes first, so x._a is refused as a security error even when x is
        // undefined.
        revisar_nombre_seguro(nombre);
        if (v.es_indefinido()) fallar_indefinido(v, QStringLiteral("leer el atributo '%1'").arg(nombre));
        // Only maps have attributes. A missing key, or any other type, gives an undefined value
        // named like "mapa.clave": a.b on a map without b is merely undefined, while a.b.c then
        // fails because it reads from that undefined value.
        if (v.tipo() == Valor::Tipo::Mapa) {
            auto it = v.miembros().find(nombre);
            if (it != v.miembros().end()) return it->second;
        }
        return Valor::indefinido(QStringLiteral("%1.%2").arg(nombre_tipo(v), nombre));
    }

    Valor indice(const Valor& v, const Valor& clave) {
        if (clave.tipo() == Valor::Tipo::Texto) revisar_nombre_seguro(clave.cadena());
        if (v.es_indefinido()) fallar_indefinido(v, QStringLiteral("leer un elemento"));
        switch (v.tipo()) {
        case Valor::Tipo::Mapa: {
            // A map accepts only text keys; any other key falls through to an undefined result.
            if (clave.tipo() != Valor::Tipo::Texto) break;
            auto it = v.miembros().find(clave.cadena());
            if (it != v.miembros().end()) return it->second;
            break;
        }
        case Valor::Tipo::Lista:
        case Valor::Tipo::Texto: {
            // Lists and texts accept integer or boolean indices. A negative index counts from the
            // end (-1 on three items gives 2), and anything out of range is undefined. Texts are
            // indexed by UTF-16 unit.
            if (clave.tipo() != Valor::Tipo::Entero && clave.tipo() != Valor::Tipo::Logico) break;
            const qint64 n = v.tipo() == Valor::Tipo::Lista ? qint64(v.elementos().size()) : v.cadena().size();
            qint64 i = clave.entero();
            if (i < 0) i += n;
            if (i < 0 || i >= n) break;
            if (v.tipo() == Valor::Tipo::Lista) return v.elementos()[size_t(i)];
            return Valor(QString(v.cadena().at(i)));
        }
        default: break;
        }
        return Valor::indefinido(QStringLiteral("%1[%2]").arg(nombre_tipo(v), clave.a_texto()));
    }

    Valor rebanada(const Expr& e) {
        const Valor v = eval(*e.hijos[0]);
        if (v.es_indefinido()) fallar_indefinido(v, QStringLiteral("tomar una parte"));
        // An absent or none bound takes its default. A negative bound has n added to it, and the
        // result is clamped to [0, n]: on "hola", [1:-1] gives a=1 and b=3, and so "ol".
        auto limite = [&](const Expr* x, qint64 defecto, qint64 n) -> qint64 {
            if (!x) return defecto;
            const Valor b = eval(*x);
            if (b.tipo() == Valor::Tipo::Nulo) return defecto;
            if (b.tipo() != Valor::Tipo::Entero && b.tipo() != Valor::Tipo::Logico)
                throw ErrorMotor(QStringLiteral("Los límites de una parte deben ser números enteros."));
            qint64 i = b.entero();
            if (i < 0) i += n;
            return std::clamp<qint64>(i, 0, n);
        };
        if (v.tipo() == Valor::Tipo::Texto) {
            const qint64 n = v.cadena().size();
            const qint64 a = limite(e.hijos[1].get(), 0, n);
            const qint64 b = limite(e.hijos[2].get(), n, n);
            // Crossed or equal bounds give an empty result instead of an error.
            if (b <= a) return Valor(QString());
            gastar_caracteres(b - a);
            return Valor(v.cadena().mid(a, b - a));
        }
        if (v.tipo() == Valor::Tipo::Lista) {
            const qint64 n = qint64(v.elementos().size());
            const qint64 a = limite(e.hijos[1].get(), 0, n);
            const qint64 b = limite(e.hijos[2].get(), n, n);
            Valor::Lista l;
            if (b > a) {
                gastar_elementos(b - a);
                // Only the copied span is charged, in elements for a list or in characters for a
                // text.
                l.assign(v.elementos().begin() + a, v.elementos().begin() + b);
            }
            return Valor(std::move(l));
        }
        throw ErrorMotor(QStringLiteral("No se puede tomar una parte de un valor de tipo %1.").arg(nombre_tipo(v)));
    }

    std::vector<Valor> argumentos(const Expr& e, size_t desde) {
        std::vector<Valor> a;
        // Arguments are evaluated left to right, starting at child `desde`, before the callee
        // checks their count.
        for (size_t i = desde; i < e.hijos.size(); ++i) a.push_back(eval(*e.hijos[i]));
        return a;
    }

    QString texto_arg(const Valor& v, const QString& que) {
        // A text is passed through free, an undefined value raises the undefined error naming the
        // operation, and any other value is converted and charged.
        if (v.tipo() == Valor::Tipo::Texto) return v.cadena();
        if (v.es_indefinido()) fallar_indefinido(v, que);
        return como_texto(v);
    }

    qint64 entero_arg(const Valor& v, const QString& que) {
        // A boolean counts as an integer, and a finite real is truncated toward zero (2.9 gives 2,
        // -2.9 gives -2). NaN and infinities fall through to the error.
        if (v.tipo() == Valor::Tipo::Entero || v.tipo() == Valor::Tipo::Logico) return v.entero();
        if (v.tipo() == Valor::Tipo::Real && std::isfinite(v.real())) {
            // 2^63 is exact in a double; anything at or past it has no integer.
            if (std::fabs(v.real()) >= 9223372036854775808.0)
                throw ErrorMotor(QStringLiteral("El número %1 es demasiado grande para %2.").arg(v.a_texto(), que));
            return qint64(v.real());
        }
        if (v.es_indefinido()) fallar_indefinido(v, que);
        throw ErrorMotor(QStringLiteral("Se esperaba un número entero para %1.").arg(que));
    }

    QString reemplazar(const QString& s, const QString& viejo, const QString& nuevo, qint64 cuenta) {
        // First the non-overlapping matches are counted from left to right, so the exact result
        // size can be checked and charged before any text is built.
        gastar_caracteres(s.size());
        qint64 veces = 0;
        if (viejo.isEmpty()) {
            // An empty pattern matches before each UTF-16 unit and at the end, s.size() + 1 places
            // in all.
            veces = s.size() + 1;
        } else {
            for (qsizetype i = s.indexOf(viejo); i >= 0; i = s.indexOf(viejo, i + viejo.size())) ++veces;
        }
        if (cuenta >= 0) veces = std::min(veces, cuenta);
        texto_nuevo(s.size() + veces * (qint64(nuevo.size()) - viejo.size()));
        QString r;
        qsizetype pos = 0;
        if (viejo.isEmpty()) {
            // Replacing "" with "-" in "ab" gives "-a-b-". With a count of 2 it gives "-a-b",
            // because the rest of the text is appended unchanged after the last insertion.
            for (qint64 k = 0; k < veces; ++k) {
                r += nuevo;
                if (pos < s.size()) r += s.at(pos++);
            }
            r += s.mid(pos);
            return r;
        }
        // Non-overlapping replacement from the left: "aaa" with "aa" replaced by "b" gives "ba".
        for (qint64 k = 0; k < veces; ++k) {
            const qsizetype i = s.indexOf(viejo, pos);
            r += QStringView(s).mid(pos, i - pos);
            r += nuevo;
            pos = i + viejo.size();
        }
        r += QStringView(s).mid(pos);
        return r;
    }

    Valor metodo(const Expr& e) {
        // The receiver is evaluated and the method name checked before the arguments are
        // evaluated; the type check comes only after all of them.
        const Valor v = eval(*e.hijos[0]);
        revisar_nombre_seguro(e.nombre);
        if (v.es_indefinido()) fallar_indefinido(v, QStringLiteral("llamar a '%1'").arg(e.nombre));
        const std::vector<Valor> a = argumentos(e, 1);
        if (v.tipo() != Valor::Tipo::Texto)
            throw ErrorMotor(
                QStringLiteral("Un valor de tipo %1 no tiene el método '%2'.").arg(nombre_tipo(v), e.nombre));
        const QString& s = v.cadena();
        const QString& m = e.nombre;
        auto aridad = [&](size_t minimo, size_t maximo) {
            if (a.size() < minimo || a.size() > maximo)
                throw ErrorMotor(QStringLiteral("Número de argumentos incorrecto para '%1'.").arg(m));
        };
        // Case changes and trimming are charged at the input length. That input length is taken as
        // an upper bound on the output's.
        auto transformar = [&](auto f) {
            aridad(0, 0);
            texto_nuevo(s.size());
            return Valor(f(s));
        };
        if (m == QLatin1String("upper")) return transformar([](const QString& x) { return x.toUpper(); });
        if (m == QLatin1String("lower")) return transformar([](const QString& x) { return x.toLower(); });
        if (m == QLatin1String("title")) return transformar(titulo);
        if (m == QLatin1String("capitalize")) return transformar(capitalizar);
        if (m == QLatin1String("strip")) return transformar([](const QString& x) { return x.trimmed(); });
        // lstrip and rstrip use QChar::isSpace, the same notion of whitespace that trimmed() uses
        // for strip.
        if (m == QLatin1String("lstrip"))
            return transformar([](const QString& x) {
                qsizetype i = 0;
                while (i < x.size() && x.at(i).isSpace()) ++i;
                return x.mid(i);
            });
        if (m == QLatin1String("rstrip"))
            return transformar([](const QString& x) {
                qsizetype n = x.size();
                while (n > 0 && x.at(n - 1).isSpace()) --n;
                return x.left(n);
            });
        if (m == QLatin1String("replace")) {
            aridad(2, 3);
            // The optional third argument limits the number of replacements; -1 means all of them.
            const qint64 cuenta = a.size() == 3 ? entero_arg(a[2], QStringLiteral("replace")) : -1;
            return Valor(reemplazar(s, texto_arg(a[0], m), texto_arg(a[1], m), cuenta));
        }
        if (m == QLatin1String("startswith") || m == QLatin1String("endswith")) {
            aridad(1, 1);
            const QString x = texto_arg(a[0], m);
            // The cost is the length of the prefix or suffix, which is the most that either check
            // can scan.
            gastar_caracteres(x.size());
            return Valor(m == QLatin1String("startswith") ? s.startsWith(x) : s.endsWith(x));
        }
        if (m == QLatin1String("count")) {
            aridad(1, 1);
            const QString x = texto_arg(a[0], m);
            gastar_caracteres(s.size());
            // An empty substring is counted once per code point plus one: "abc".count("") gives 4.
            if (x.isEmpty()) return Valor(qint64(puntos_de_codigo(s) + 1));
            qint64 n = 0;
            // Matches do not overlap: "banana".count("ana") gives 1.
            for (qsizetype i = s.indexOf(x); i >= 0; i = s.indexOf(x, i + x.size())) ++n;
            return Valor(n);
        }
        if (m == QLatin1String("split")) {
            aridad(0, 1);
            gastar_caracteres(s.size());
            QStringList partes;
            // With no separator, or none, the text is split on runs of whitespace and empty parts
            // are dropped. An explicit separator keeps empty parts: "a,,b" split on "," gives "a",
            // "" and "b".
            if (a.empty() || a[0].tipo() == Valor::Tipo::Nulo) {
                partes = s.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
            } else {
                const QString sep = texto_arg(a[0], m);
                if (sep.isEmpty()) throw ErrorMotor(QStringLiteral("El separador de 'split' no puede estar vacío."));
                partes = s.split(sep);
            }
            gastar_elementos(partes.size());
            Valor::Lista l;
            for (const auto& p : partes) l.emplace_back(p);
            return Valor(std::move(l));
        }
        throw ErrorMotor(QStringLiteral("Un texto no tiene el método '%1'.").arg(m));
    }

    Valor llamada(const Expr& e) {
        // A context value of the same name wins over the built-in function.
        if (existe(e.nombre)) throw ErrorMotor(QStringLiteral("'%1' no se puede llamar como función.").arg(e.nombre));
        const std::vector<Valor> a = argumentos(e, 0);
        if (a.empty() || a.size() > 3) throw ErrorMotor(QStringLiteral("range() lleva de 1 a 3 argumentos."));
        qint64 inicio = 0, fin = 0, paso = 1;
        if (a.size() == 1) {
            fin = entero_arg(a[0], QStringLiteral("range"));
        } else {
            inicio = entero_arg(a[0], QStringLiteral("range"));
            fin = entero_arg(a[1], QStringLiteral("range"));
            if (a.size() == 3) paso = entero_arg(a[2], QStringLiteral("range"));
        }
        if (paso == 0) throw ErrorMotor(QStringLiteral("El paso de range() no puede ser cero."));
        // The count is computed in long double, so that fin - inicio cannot overflow 64 bits. For
        // example, range(1, 10, 3) gives ceil(9/3) = 3 items (1, 4, 7), and range(10, 0, -3) gives
        // ceil(10/3) = 4 items (10, 7, 4, 1).
        const long double cuenta_ld = paso > 0 ? std::ceil((static_cast<long double>(fin) - inicio) / paso)
                                               : std::ceil((static_cast<long double>(inicio) - fin) / -paso);
        // A count that is zero or negative means an empty range. The count is capped at 1e18
        // before the cast and then checked against PASADAS_MAXIMAS.
        const qint64 cuenta = cuenta_ld > 0 ? qint64(std::min<long double>(cuenta_ld, 1e18)) : 0;
        if (cuenta > PASADAS_MAXIMAS)
            throw ErrorLimite(QStringLiteral("range() no puede pasar de %1 elementos.").arg(PASADAS_MAXIMAS));
        gastar_elementos(cuenta);
        Valor::Lista l;
        l.reserve(size_t(cuenta));
        for (qint64 k = 0; k < cuenta; ++k) l.emplace_back(inicio + k * paso);
        return Valor(std::move(l));
    }

    Valor unario(const Expr& e) {
        const Valor v = eval(*e.hijos[0]);
        // not accepts any value, an undefined one included, which it turns into true.
        if (e.op == Op::No) return Valor(!v.verdadero());
        if (v.es_indefinido()) fallar_indefinido(v, QStringLiteral("operar con un valor"));
        if (!v.es_numero())
            throw ErrorMotor(
                QStringLiteral("El signo '%1' solo se aplica a números.").arg(e.op == Op::Menos ? '-' : '+'));
        // Unary plus turns a boolean into its integer and returns any other number unchanged.
        if (e.op == Op::Mas) return v.tipo() == Valor::Tipo::Logico ? Valor(v.entero()) : v;
        if (v.tipo() == Valor::Tipo::Real) return Valor(-v.real());
        // The negation of the smallest qint64 has no qint64, so it is returned as a real.
        if (v.entero() == std::numeric_limits<qint64>::min()) return Valor(-v.real());
        return Valor(-v.entero());
    }

    Valor binario(const Expr& e) {
        // and and or short-circuit and return one of the operands, not a boolean: "" or "x" gives
        // "x", and 0 and f() never evaluates f().
        if (e.op == Op::Y) {
            Valor a = eval(*e.hijos[0]);
            return a.verdadero() ? eval(*e.hijos[1]) : a;
        }
        if (e.op == Op::O) {
            Valor a = eval(*e.hijos[0]);
            return a.verdadero() ? a : eval(*e.hijos[1]);
        }
        const Valor a = eval(*e.hijos[0]);
        const Valor b = eval(*e.hijos[1]);
        // The ~ operator converts both sides to text, so an undefined side contributes an empty
        // text instead of failing.
        if (e.op == Op::Concat) {
            const QString x = como_texto(a);
            const QString y = como_texto(b);
            texto_nuevo(qint64(x.size()) + y.size());
            return Valor(x + y);
        }
        if (a.es_indefinido()) fallar_indefinido(a, QStringLiteral("operar con un valor"));
        if (b.es_indefinido()) fallar_indefinido(b, QStringLiteral("operar con un valor"));
        // + joins two texts or two lists. A text plus a number is not joined and reaches the
        // numeric error below.
        if (e.op == Op::Mas) {
            if (a.tipo() == Valor::Tipo::Texto && b.tipo() == Valor::Tipo::Texto) {
                texto_nuevo(qint64(a.cadena().size()) + b.cadena().size());
                return Valor(a.cadena() + b.cadena());
            }
            if (a.tipo() == Valor::Tipo::Lista && b.tipo() == Valor::Tipo::Lista) {
                gastar_elementos(qint64(a.elementos().size() + b.elementos().size()));
                Valor::Lista l;
                l.reserve(a.elementos().size() + b.elementos().size());
                l.insert(l.end(), a.elementos().begin(), a.elementos().end());
                l.insert(l.end(), b.elementos().begin(), b.elementos().end());
                return Valor(std::move(l));
            }
        }
        if (!a.es_numero() || !b.es_numero())
            throw ErrorMotor(QStringLiteral("No se puede operar %1 con %2.").arg(nombre_tipo(a), nombre_tipo(b)));
        const bool reales = a.tipo() == Valor::Tipo::Real || b.tipo() == Valor::Tipo::Real;
        const qint64 x = a.entero(), y = b.entero();
        const double dx = a.real(), dy = b.real();
        qint64 r = 0;
        switch (e.op) {
        case Op::Mas:
            // Integer results that overflow fall back to real arithmetic instead of wrapping: the
            // largest qint64 plus 1 yields a real.
            if (reales || __builtin_add_overflow(x, y, &r)) return Valor(dx + dy);
            return Valor(r);
        case Op::Menos:
            if (reales || __builtin_sub_overflow(x, y, &r)) return Valor(dx - dy);
            return Valor(r);
        case Op::Por:
            if (reales || __builtin_mul_overflow(x, y, &r)) return Valor(dx * dy);
            return Valor(r);
        case Op::Entre:
            // / always gives a real: 7 / 2 gives 3.5.
            if (dy == 0) throw ErrorMotor(QStringLiteral("División entre cero."));
            return Valor(dx / dy);
        case Op::EntreEntero:
        case Op::Modulo: {
            if (dy == 0) throw ErrorMotor(QStringLiteral("División entre cero."));
            // Dividing the smallest qint64 by -1 has no qint64 result, so that case joins the real
            // path.
            if (reales || (x == std::numeric_limits<qint64>::min() && y == -1)) {
                const double q = std::floor(dx / dy);
                return e.op == Op::EntreEntero ? Valor(q) : Valor(dx - q * dy);
            }
            qint64 q = x / y;
            // Rounding is toward minus infinity: -7 // 2 gives -3 from C++ and then -4, and -7 % 2
            // gives -7 - (-4·2) = 1, taking the sign of the divisor.
            if ((x % y != 0) && ((x < 0) != (y < 0))) --q;  // floor division
            return e.op == Op::EntreEntero ? Valor(q) : Valor(x - q * y);
        }
        default: break;
        }
        throw ErrorMotor(QStringLiteral("Operación no admitida."));
    }

    bool contiene(const Valor& contenedor, const Valor& x) {
        switch (contenedor.tipo()) {
        // Testing membership in an undefined value is false rather than an error.
        case Valor::Tipo::Indefinido: return false;
        case Valor::Tipo::Texto: {
            if (x.tipo() != Valor::Tipo::Texto)
                throw ErrorMotor(QStringLiteral("'in' sobre un texto requiere un texto a la izquierda."));
            gastar_caracteres(contenedor.cadena().size());
            return contenedor.cadena().contains(x.cadena());
        }
        case Valor::Tipo::Lista:
            // List membership uses iguales, so 1 in [1.0] is true.
            for (const auto& e : contenedor.elementos())
                if (iguales(e, x)) return true;
            return false;
        // A map tests its keys only; a needle that is not a text is never found.
        case Valor::Tipo::Mapa: return x.tipo() == Valor::Tipo::Texto && contenedor.miembros().count(x.cadena()) > 0;
        default:
            throw ErrorMotor(QStringLiteral("'in' no se aplica a un valor de tipo %1.").arg(nombre_tipo(contenedor)));
        }
    }

    // Every value visited costs one unit of work and a text its length: a
    // list compared with itself after many doublings ends at the budget. The
    // recursion is bounded by PROFUNDIDAD_VALORES.
    bool iguales(const Valor& a, const Valor& b) {
        using T = Valor::Tipo;
        // The unit charged per visit makes comparisons of large shared structures exhaust the work
        // budget instead of running unchecked.
        gastar_caracteres(1);
        // Numbers compare across types: 1 == 1.0 is true.
        if (a.es_numero() && b.es_numero()) {
            if (a.tipo() == T::Real || b.tipo() == T::Real) return a.real() == b.real();
            return a.entero() == b.entero();
        }
        // Values of different non-numeric types are never equal, so "1" == 1 is false.
        if (a.tipo() != b.tipo()) return false;
        switch (a.tipo()) {
        case T::Indefinido:
        // Two undefined values are equal to each other, as are two nulls.
        case T::Nulo: return true;
        case T::Texto:
            gastar_caracteres(std::min(a.cadena().size(), b.cadena().size()));
            return a.cadena() == b.cadena();
        case T::Lista: {
            const auto& x = a.elementos();
            const auto& y = b.elementos();
            if (x.size() != y.size()) return false;
            for (size_t i = 0; i < x.size(); ++i)
                if (!iguales(x[i], y[i])) return false;
            return true;
        }
        case T::Mapa: {
            const auto& x = a.miembros();
            const auto& y = b.miembros();
            if (x.size() != y.size()) return false;
            // Both maps are walked side by side in their iteration order, comparing key against
            // key and value against value.
            for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j) {
                gastar_caracteres(std::min(i->first.size(), j->first.size()));
                if (i->first != j->first || !iguales(i->second, j->second)) return false;
            }
            return true;
        }
        default: return false;
        }
    }

    // |first and |last: one element, nothing copied.
    Valor extremo(const Valor& v, bool primero) {
        const QString que = primero ? QStringLiteral("first") : QStringLiteral("last");
        auto vacia = [&] { return Valor::indefinido(QStringLiteral("%1 de una secuencia vacía").arg(que)); };
        switch (v.tipo()) {
        // An empty or undefined input gives an undefined value whose name states which end was
        // asked for.
        case Valor::Tipo::Indefinido: return vacia();
        case Valor::Tipo::Lista: {
            const auto& l = v.elementos();
            if (l.empty()) return vacia();
            return primero ? l.front() : l.back();
        }
        case Valor::Tipo::Mapa: {
            const auto& m = v.miembros();
            if (m.empty()) return vacia();
            // A map yields its first or last key.
            return Valor(primero ? m.begin()->first : m.rbegin()->first);
        }
        case Valor::Tipo::Texto: {
            const QString& s = v.cadena();
            if (s.isEmpty()) return vacia();
            // The first or last code point is taken, so a surrogate pair is never split.
            if (primero) return Valor(s.at(0).isHighSurrogate() && s.size() > 1 ? s.left(2) : s.left(1));
            return Valor(s.back().isLowSurrogate() && s.size() > 1 ? s.right(2) : s.right(1));
        }
        default: throw ErrorMotor(QStringLiteral("No se puede recorrer un valor de tipo %1.").arg(nombre_tipo(v)));
        }
    }

    // Only number against number and text against text are ordered, and anything else throws.
    // Texts compare by code units, case-sensitively.
    int ordenar(const Valor& a, const Valor& b) {
        gastar_caracteres(1);
        if (a.es_indefinido()) fallar_indefinido(a, QStringLiteral("comparar un valor"));
        if (b.es_indefinido()) fallar_indefinido(b, QStringLiteral("comparar un valor"));
        if (a.es_numero() && b.es_numero()) {
            if (a.tipo() == Valor::Tipo::Real || b.tipo() == Valor::Tipo::Real)
                return a.real() < b.real() ? -1 : (a.real() > b.real() ? 1 : 0);
            return a.entero() < b.entero() ? -1 : (a.entero() > b.entero() ? 1 : 0);
        }
        if (a.tipo() == Valor::Tipo::Texto && b.tipo() == Valor::Tipo::Texto) {
            gastar_caracteres(std::min(a.cadena().size(), b.cadena().size()));
            return comparar_texto(a.cadena(), b.cadena());
        }
        throw ErrorMotor(QStringLiteral("No se puede comparar %1 con %2.").arg(nombre_tipo(a), nombre_tipo(b)));
    }

    Valor comparacion(const Expr& e) {
        // Chained comparisons evaluate each operand once and stop at the first false link: 1 < 2 <
        // 2 compares 1 < 2, then 2 < 2, and returns false.
        Valor izq = eval(*e.hijos[0]);
        for (size_t i = 0; i < e.ops.size(); ++i) {
            Valor der = eval(*e.hijos[i + 1]);
            bool r = false;
            switch (e.ops[i]) {
            case Op::Igual:
            case Op::Distinto: r = iguales(izq, der) == (e.ops[i] == Op::Igual); break;
            case Op::Menor: r = ordenar(izq, der) < 0; break;
            case Op::MenorIgual: r = ordenar(izq, der) <= 0; break;
            case Op::Mayor: r = ordenar(izq, der) > 0; break;
            case Op::MayorIgual: r = ordenar(izq, der) >= 0; break;
            // For in, the right side is the container and the left side is the element being
            // looked for.
            case Op::En: r = contiene(der, izq); break;
            case Op::NoEn: r = !contiene(der, izq); break;
            default: break;
            }
            if (!r) return Valor(false);
            // The right operand becomes the left side of the next link, so a middle operand is
            // never evaluated twice.
            izq = std::move(der);
        }
        return Valor(true);
    }

    bool prueba(const Expr& e) {
        const Valor v = eval(*e.hijos[0]);
        const QString& n = e.nombre;
        if (n == QLatin1String("defined")) return !v.es_indefinido();
        if (n == QLatin1String("undefined")) return v.es_indefinido();
        if (n == QLatin1String("none")) return v.tipo() == Valor::Tipo::Nulo;
        if (n == QLatin1String("number")) return v.tipo() == Valor::Tipo::Entero || v.tipo() == Valor::Tipo::Real;
        if (n == QLatin1String("string")) return v.tipo() == Valor::Tipo::Texto;
        if (n == QLatin1String("even") || n == QLatin1String("odd")) {
            const qint64 x = entero_arg(v, QStringLiteral("la prueba '%1'").arg(n));
            // C++ gives -3 % 2 as -1, which is still non-zero, so negative odd numbers are
            // correctly reported as odd.
            return (x % 2 == 0) == (n == QLatin1String("even"));
        }
        if (n == QLatin1String("divisibleby")) {
            const qint64 x = entero_arg(v, n);
            const qint64 d = entero_arg(eval(*e.hijos[1]), n);
            if (d == 0) throw ErrorMotor(QStringLiteral("División entre cero."));
            // Every integer is divisible by -1. Answering that case first also keeps the smallest
            // qint64 % -1 from being computed.
            return d == -1 || x % d == 0;
        }
        throw ErrorMotor(QStringLiteral("Prueba desconocida '%1'.").arg(n));
    }

    // ---- filters ----

    // Argument `i` (0-based, after the value) or absent.
    std::optional<Valor> arg(const Expr& e, size_t i) {
        // Child 0 is the filtered value, so argument i lives at child i + 1. A null child counts
        // as an absent argument.
        if (i + 1 >= e.hijos.size() || !e.hijos[i + 1]) return std::nullopt;
        return eval(*e.hijos[i + 1]);
    }

    // Filters treat an undefined input as an empty text instead of failing.
    QString texto_filtro(const Valor& v) { return v.es_indefinido() ? QString() : como_texto(v); }

    Valor filtro(const Expr& e) {
        // The filtered value is evaluated first; each filter evaluates only the arguments it
        // reads, through arg().
        const Valor v = eval(*e.hijos[0]);
        const QString& f = e.nombre;
        auto transformar = [&](auto fn) {
            const QString s = texto_filtro(v);
            texto_nuevo(s.size());
            return Valor(fn(s));
        };
        if (f == QLatin1String("upper")) return transformar([](const QString& s) { return s.toUpper(); });
        if (f == QLatin1String("lower")) return transformar([](const QString& s) { return s.toLower(); });
        if (f == QLatin1String("title")) return transformar(titulo);
        if (f == QLatin1String("capitalize")) return transformar(capitalizar);
        if (f == QLatin1String("string")) return v.tipo() == Valor::Tipo::Texto ? v : Valor(texto_filtro(v));
        // Only texts can be marked safe; any other value is returned unchanged and is still
        // escaped when printed.
        if (f == QLatin1String("safe")) return v.tipo() == Valor::Tipo::Texto ? Valor::seguro(v.cadena()) : v;
        if (f == QLatin1String("escape") || f == QLatin1String("e")) {
            // Returning a safe value as it is keeps |escape from escaping an already escaped text
            // a second time.
            if (v.es_seguro()) return v;
            const QString s = texto_filtro(v);
            texto_nuevo(qint64(s.size()) * 6);
            return Valor::seguro(escapar_html(s));
        }
        if (f == QLatin1String("trim")) {
            const QString s = texto_filtro(v);
            gastar_caracteres(s.size());
            const auto chars = arg(e, 0);
            if (!chars || chars->tipo() == Valor::Tipo::Nulo) return Valor(s.trimmed());
            const QString c = texto_arg(*chars, QStringLiteral("trim"));
            gastar_caracteres(c.size());
            // With an argument, every character in it is stripped from both ends:
            // "xxhixy"|trim("xy") gives "hi". Without one, whitespace is trimmed.
            const QSet<QChar> quitar(c.begin(), c.end());
            qsizetype i = 0, n = s.size();
            while (i < n && quitar.contains(s.at(i))) ++i;
            while (n > i && quitar.contains(s.at(n - 1))) --n;
            return Valor(s.mid(i, n - i));
        }
        if (f == QLatin1String("replace")) {
            const auto viejo = arg(e, 0);
            const auto nuevo = arg(e, 1);
            if (!viejo || !nuevo) throw ErrorMotor(QStringLiteral("El filtro 'replace' necesita dos argumentos."));
            const auto cuenta = arg(e, 2);
            // A none count means no limit, just like an absent one.
            const qint64 c = cuenta && cuenta->tipo() != Valor::Tipo::Nulo ? entero_arg(*cuenta, f) : -1;
            return Valor(reemplazar(texto_filtro(v), texto_arg(*viejo, f), texto_arg(*nuevo, f), c));
        }
        if (f == QLatin1String("default") || f == QLatin1String("d")) {
            const auto defecto = arg(e, 0);
            const auto booleano = arg(e, 1);
            // An undefined value is always replaced. With a true second argument, falsy values are
            // replaced too: ""|default("x", true) gives "x". Without a fallback the result is an
            // empty text.
            const bool usar = v.es_indefinido() || (booleano && booleano->verdadero() && !v.verdadero());
            if (!usar) return v;
            return defecto ? *defecto : Valor(QString());
        }
        if (f == QLatin1String("length") || f == QLatin1String("count")) {
            switch (v.tipo()) {
            case Valor::Tipo::Indefinido: return Valor(qint64(0));
            case Valor::Tipo::Texto:
                gastar_caracteres(v.cadena().size());
                // Text length is counted in code points, not UTF-16 units.
                return Valor(qint64(puntos_de_codigo(v.cadena())));
            case Valor::Tipo::Lista: return Valor(qint64(v.elementos().size()));
            case Valor::Tipo::Mapa: return Valor(qint64(v.miembros().size()));
            default: throw ErrorMotor(QStringLiteral("Un valor de tipo %1 no tiene longitud.").arg(nombre_tipo(v)));
            }
        }
        if (f == QLatin1String("join")) {
            const auto sep_v = arg(e, 0);
            const auto atributo_v = arg(e, 1);
            const QString sep = sep_v ? texto_arg(*sep_v, f) : QString();
            // Anything a_lista accepts can be joined, so a text joins its characters and a map its
            // keys. An optional second argument names an attribute to read from each element.
            const Valor::Lista l = a_lista(v, QStringLiteral("unir"));
            QStringList partes;
            qint64 total = 0;
            for (const auto& x : l) {
                const Valor y = atributo_v ? atributo(x, texto_arg(*atributo_v, f)) : x;
                partes << texto_filtro(y);
                total += partes.last().size() + sep.size();
                // The running total is checked while the parts grow, so an oversized join stops at
                // the first part that crosses the limit instead of collecting them all.
                if (total > TAMANO_MAXIMO) texto_nuevo(total);
            }
            texto_nuevo(total);
            return Valor(partes.join(sep));
        }
        if (f == QLatin1String("first") || f == QLatin1String("last")) return extremo(v, f == QLatin1String("first"));
        if (f == QLatin1String("int")) {
            const auto defecto = arg(e, 0);
            const auto base_v = arg(e, 1);
            const Valor d = defecto ? *defecto : Valor(qint64(0));
            // The fallback, 0 unless one is given, is returned for anything that cannot be
            // converted.
            switch (v.tipo()) {
            case Valor::Tipo::Entero:
            case Valor::Tipo::Logico: return Valor(v.entero());
            case Valor::Tipo::Real:
                // Non-finite reals, and reals too large for a qint64, take the fallback; other
                // reals are truncated toward zero.
                if (!std::isfinite(v.real()) || std::fabs(v.real()) >= 9.2e18) return d;
                return Valor(qint64(v.real()));
            case Valor::Tipo::Texto: {
                const QString s = v.cadena().trimmed();
                gastar_caracteres(s.size());
                bool ok = false;
                // The base is clamped to the range 2 to 36 and defaults to 10. A text that fails
                // as an integer is retried as a decimal real and truncated, so "3.7" gives 3.
                const int base = base_v ? int(std::clamp<qint64>(entero_arg(*base_v, f), 2, 36)) : 10;
                const qint64 n = s.toLongLong(&ok, base);
                if (ok) return Valor(n);
                const double r = s.toDouble(&ok);
                if (ok && std::isfinite(r) && std::fabs(r) < 9.2e18) return Valor(qint64(r));
                return d;
            }
            default: return d;
            }
        }
        if (f == QLatin1String("float")) {
            const auto defecto = arg(e, 0);
            const Valor d = defecto ? *defecto : Valor(0.0);
            // Any number, booleans included, becomes a real. A text is trimmed and parsed, and
            // anything else takes the fallback, 0.0 by default.
            if (v.es_numero()) return Valor(v.real());
            if (v.tipo() == Valor::Tipo::Texto) {
                gastar_caracteres(v.cadena().size());
                bool ok = false;
                const double r = v.cadena().trimmed().toDouble(&ok);
                if (ok) return Valor(r);
            }
            return d;
        }
        if (f == QLatin1String("round")) {
            const auto prec_v = arg(e, 0);
            const auto metodo_v = arg(e, 1);
            if (v.es_indefinido()) fallar_indefinido(v, QStringLiteral("redondear"));
            if (!v.es_numero()) throw ErrorMotor(QStringLiteral("El filtro 'round' solo se aplica a números."));
            // The precision is clamped to ±15. For example, 3.14159|round(2) scales to 314.159,
            // rounds to 314 and divides back to 3.14. The result is always a real.
            const int prec = prec_v ? int(std::clamp<qint64>(entero_arg(*prec_v, f), -15, 15)) : 0;
            const QString metodo = metodo_v ? texto_arg(*metodo_v, f) : QStringLiteral("common");
            const double escala = std::pow(10.0, prec);
            const double x = v.real() * escala;
            double r = 0;
            if (metodo == QLatin1String("common"))
                r = std::nearbyint(x);
            else if (metodo == QLatin1String("floor"))
                r = std::floor(x);
            else if (metodo == QLatin1String("ceil"))
                r = std::ceil(x);
            else
                throw ErrorMotor(QStringLiteral("El método de 'round' debe ser common, floor o ceil."));
            return Valor(r / escala);
        }
        if (f == QLatin1String("truncate")) {
            const QString s = texto_filtro(v);
            const auto largo_v = arg(e, 0);
            const auto cortar_v = arg(e, 1);
            const auto fin_v = arg(e, 2);
            const auto holgura_v = arg(e, 3);
            // Past the longest text there is, every length means the same.
            const qint64 largo = std::min<qint64>(largo_v ? entero_arg(*largo_v, f) : 255, TAMANO_MAXIMO);
            // Without `cortar` the cut moves back to the last space, so that words stay whole.
            const bool cortar = cortar_v && cortar_v->verdadero();
            const QString fin = fin_v ? texto_arg(*fin_v, f) : QStringLiteral("...");
            const qint64 holgura = std::min<qint64>(
                holgura_v && holgura_v->tipo() != Valor::Tipo::Nulo ? entero_arg(*holgura_v, f) : 5, TAMANO_MAXIMO);
            if (largo < 0 || holgura < 0)
                throw ErrorMotor(QStringLiteral("El largo y la holgura de 'truncate' no pueden ser negativos."));
            // A text is left alone while it fits within the length plus the leeway, which default
            // to 255 and 5; lengths are counted in UTF-16 units.
            if (s.size() <= largo + holgura) return Valor(s);
            gastar_caracteres(s.size());
            // The ending is counted inside the length. For example, "hola mundo cruel"|truncate(9,
            // false, "...", 0) cuts at 6 to "hola m", backs off to "hola" and gives "hola...",
            // while with true it gives "hola m...".
            const qint64 corte = std::max<qint64>(0, largo - fin.size());
            if (cortar) return Valor(s.left(corte) + fin);
            QString r = s.left(corte);
            const qsizetype blanco = r.lastIndexOf(QLatin1Char(' '));
            if (blanco >= 0) r.truncate(blanco);
            return Valor(r + fin);
        }
        if (f == QLatin1String("abs")) {
            if (v.es_indefinido()) fallar_indefinido(v, QStringLiteral("calcular el valor absoluto"));
            if (v.tipo() == Valor::Tipo::Real) return Valor(std::fabs(v.real()));
            if (v.es_numero()) {
                // The absolute value of the smallest qint64 does not fit in a qint64, so it is
                // returned as a real.
                if (v.entero() == std::numeric_limits<qint64>::min()) return Valor(std::fabs(v.real()));
                return Valor(v.entero() < 0 ? -v.entero() : v.entero());
            }
            throw ErrorMotor(QStringLiteral("El filtro 'abs' solo se aplica a números."));
        }
        if (f == QLatin1String("list")) return Valor(a_lista(v, QStringLiteral("convertir en lista")));
        if (f == QLatin1String("reverse")) {
            // A text is reversed one code point at a time, so surrogate pairs keep their order
            // inside the result.
            if (v.tipo() == Valor::Tipo::Texto) {
                Valor::Lista l = a_lista(v, f);
                QString r;
                r.reserve(v.cadena().size());
                for (auto it = l.rbegin(); it != l.rend(); ++it) r += it->cadena();
                return Valor(r);
            }
            Valor::Lista l = a_lista(v, QStringLiteral("invertir"));
            gastar_elementos(qint64(l.size()));
            std::reverse(l.begin(), l.end());
            return Valor(std::move(l));
        }
        if (f == QLatin1String("sort")) {
            const auto inverso_v = arg(e, 0);
            const auto mayusculas_v = arg(e, 1);
            const bool inverso = inverso_v && inverso_v->verdadero();
            // By default two texts compare ignoring case; a true second argument makes the
            // comparison case-sensitive. Any other pair goes through ordenar, so mixed types
            // throw.
            const bool sensible = mayusculas_v && mayusculas_v->verdadero();
            Valor::Lista l = a_lista(v, QStringLiteral("ordenar"));
            gastar_elementos(qint64(l.size()));
            auto menor = [&](const Valor& a, const Valor& b) {
                if (!sensible && a.tipo() == Valor::Tipo::Texto && b.tipo() == Valor::Tipo::Texto) {
                    gastar_caracteres(std::min(a.cadena().size(), b.cadena().size()));
                    return QString::compare(a.cadena(), b.cadena(), Qt::CaseInsensitive) < 0;
                }
                return ordenar(a, b) < 0;
            };
            std::stable_sort(l.begin(), l.end(), menor);
            // The order is reversed after a stable sort, so in descending order equal elements
            // appear in the reverse of their original order.
            if (inverso) std::reverse(l.begin(), l.end());
            return Valor(std::move(l));
        }
        throw ErrorMotor(QStringLiteral("Filtro desconocido '%1'.").arg(f));
    }

    // Exactly one of the two context pointers is set for each render.
    const ContextoTexto* m_ctx_texto;
    const ContextoValores* m_ctx_valores;
    const Opciones& m_opciones;
    // The stack of scopes: the base scope stays at the bottom, and each loop pushes one more on
    // top.
    std::vector<Ambito> m_ambitos;
    QString m_salida;
    // Every budget counter starts at zero for each evaluator, so the limits apply to one render at
    // a time.
    qint64 m_pasadas = 0;
    qint64 m_caracteres = 0;
    qint64 m_elementos = 0;
};

}  // namespace

// ---- Motor -------------------------------------------------------------------------

PlantillaCompilada Motor::compilar(const QString& fuente) {
    PlantillaCompilada p;
    p.m_arbol = analizar_fuente(fuente);
    return p;
}

PlantillaCompilada Motor::compilada(const QString& fuente) const {
    {
        // The lookup runs under the lock because m_cache and m_orden are shared by every caller of
        // this const method.
        std::lock_guard<std::mutex> l(m_mutex);
        auto it = m_cache.constFind(fuente);
        if (it != m_cache.constEnd()) {
            // A hit moves its source to the end of m_orden, keeping that list ordered from least
            // to most recently used. A source that is already last is not moved.
            if (m_orden.size() > 1 && m_orden.last() != fuente) {
                m_orden.removeOne(fuente);
                m_orden.append(fuente);
            }
            return it.value();
        }
    }
    // Compiling happens outside the lock, so other threads can keep using the cache in the
    // meantime.
    PlantillaCompilada p = compilar(fuente);
    std::lock_guard<std::mutex> l(m_mutex);
    // Another thread may have inserted the same source while the lock was released, so the check
    // is repeated. When the cache is full, the source at the front of m_orden, the least recently
    // used, is evicted first.
    if (!m_cache.contains(fuente)) {
        if (m_cache.size() >= CAPACIDAD_CACHE && !m_orden.isEmpty()) m_cache.remove(m_orden.takeFirst());
        m_cache.insert(fuente, p);
        m_orden.append(fuente);
    }
    return p;
}

QString Motor::renderizar(const PlantillaCompilada& p, const ContextoTexto& contexto, const Opciones& opciones) {
    // A compiled template without a tree renders as an empty text.
    if (!p.m_arbol) return {};
    // A new evaluator is built for each call, so scopes, output and budgets are never shared
    // between renders.
    Evaluador ev(&contexto, nullptr, p.m_arbol->tamano_fuente, opciones);
    return ev.ejecutar(p.m_arbol->cuerpo);
}

QString Motor::renderizar(const PlantillaCompilada& p, const ContextoValores& contexto, const Opciones& opciones) {
    if (!p.m_arbol) return {};
    // This overload is the same walk, with the value context in place of the text context.
    Evaluador ev(nullptr, &contexto, p.m_arbol->tamano_fuente, opciones);
    return ev.ejecutar(p.m_arbol->cuerpo);
}

}  // namespace tessivo::motor
