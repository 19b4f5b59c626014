#pragma once
// Sandboxed text-template engine for the e-mail templates the users write.
//
// Language accepted (the tag syntax users know from Jinja):
//
//   text            copied unchanged, line breaks included (also the last one)
//   {{ expr }}      the value of `expr` as text; HTML-escaped when rendering
//                   with `Opciones::escapar_html` unless marked |safe (or
//                   already escaped by |escape)
//   {% if e %} ... {% elif e %} ... {% else %} ... {% endif %}
//   {% for x in seq %} ... {% else %} ... {% endfor %}
//                   also `for a, b in pairs`; inside the body `loop.index`,
//                   `loop.index0`, `loop.revindex`, `loop.revindex0`,
//                   `loop.first`, `loop.last`, `loop.length`; the `else` part
//                   runs when the sequence is empty
//   {% set x = e %} binds `x` in the current scope (a loop body is its own
//                   scope, renewed on every pass, so a set there never leaks)
//   {# ... #}       comment, may span lines
//   {%- -%} {{- -}} {#- -#}   a dash next to the delimiter removes the white
//                   space (line breaks included) on that side of the tag
//
//   expressions, by increasing precedence:
//     a if c else b;  or;  and;  not;  == != < <= > >= in, not in (chained);
//     + -;  ~ (text concatenation);  * / // %;  unary - +;
//     postfix: .name  [key]  [a:b]  (args)  |filter(args)  is [not] test(args)
//   atoms: names, 'text' "text" (with \ escapes), 12, 3.5, true/false/none
//     (also True/False/None), [a, b], (e)
//   filters: upper lower title capitalize trim replace default|d length|count
//     join first last string int float round truncate abs list sort reverse
//     escape|e safe
//   tests: defined undefined none number string even odd divisibleby
//   functions: range(stop) range(start, stop[, step])
//   text methods: upper lower title capitalize strip lstrip rstrip replace
//     startswith endswith split count
//
// Values of the context are texts (or lists and maps given by the program).
// A name the context does not hold is undefined: it prints as empty text, is
// false in a condition and an empty sequence in a loop, and filters take it
// as empty; reading an attribute or element of it, calling it or computing
// with it (+ - * / and ordering) fails with ErrorIndefinido.
//
// Sandbox: the template only reaches the operations above. Any attribute,
// method or key whose name begins with "_" is refused with ErrorSeguridad.
// A hostile template cannot hang the program or exhaust memory: tag and
// expression nesting, loop passes per rendering and the size of every text
// produced are bounded (ErrorLimite, or a syntax error for the nesting);
// every copy, comparison and membership test is charged to the rendering's
// work budget (`Presupuesto`), and lists and maps nest at most
// PROFUNDIDAD_VALORES levels, so no walk over a value (destruction included)
// recurses without a bound.
//
// Templates are compiled once (`compilar`) and rendered many times; the
// engine keeps the last compiled sources in a small cache.
#include "app/error.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace tessivo {

namespace motor {

// Bounds that keep a user's template from hanging or exhausting the program.
inline constexpr int PROFUNDIDAD_MAXIMA = 64;             // nested tags or expression levels
inline constexpr qint64 PASADAS_MAXIMAS = 100000;         // loop passes per rendering
inline constexpr qint64 TAMANO_MAXIMO = 4 * 1024 * 1024;  // characters of any text produced
inline constexpr int PROFUNDIDAD_VALORES = 64;            // lists or maps nested in one value

// Work one rendering may do. The default is the budget of a real mail; a
// preview shown while the user waits gets a smaller one.
struct Presupuesto {
    qint64 pasadas = PASADAS_MAXIMAS;         // loop passes
    qint64 trabajo = 4 * TAMANO_MAXIMO;       // characters made or scanned, values compared
    qint64 elementos = 10 * PASADAS_MAXIMAS;  // list elements made or copied
    static Presupuesto vista_previa() { return {PASADAS_MAXIMAS / 10, TAMANO_MAXIMO / 4, PASADAS_MAXIMAS}; }
};

struct Opciones {
    // Output for an HTML body: every value printed by {{ }} is escaped
    // unless it went through |safe or |escape.
    bool escapar_html = false;
    Presupuesto presupuesto;
    // When given, receives every name printed on its own ({{ x }}, or
    // through filters, {{ x|upper }}) that came out as empty text.
    std::set<QString>* vacias = nullptr;
};

// A value seen by the template.
class Valor {
public:
    enum class Tipo : unsigned char { Indefinido, Nulo, Logico, Entero, Real, Texto, Lista, Mapa };
    using Lista = std::vector<Valor>;
    using Mapa = std::map<QString, Valor>;

    Valor() = default;                                                            // undefined
    Valor(const QString& s) : m_tipo(Tipo::Texto), m_texto(s) {}                  // NOLINT: implicit on purpose
    Valor(const char* s) : m_tipo(Tipo::Texto), m_texto(QString::fromUtf8(s)) {}  // NOLINT
    Valor(bool b) : m_tipo(Tipo::Logico), m_logico(b) {}                          // NOLINT
    Valor(int n) : m_tipo(Tipo::Entero), m_entero(n) {}                           // NOLINT
    Valor(qint64 n) : m_tipo(Tipo::Entero), m_entero(n) {}                        // NOLINT
    Valor(double d) : m_tipo(Tipo::Real), m_real(d) {}                            // NOLINT
    // Throw ErrorLimite when the result would nest deeper than PROFUNDIDAD_VALORES.
    Valor(Lista l);  // NOLINT
    Valor(Mapa m);   // NOLINT

    static Valor indefinido(const QString& nombre);  // remembers the name for messages
    static Valor nulo();
    static Valor lista(std::shared_ptr<const Lista> l);
    // A text that is already HTML and is printed as it is.
    static Valor seguro(const QString& html);

    Tipo tipo() const { return m_tipo; }
    bool es_indefinido() const { return m_tipo == Tipo::Indefinido; }
    bool es_numero() const { return m_tipo == Tipo::Entero || m_tipo == Tipo::Real || m_tipo == Tipo::Logico; }
    bool es_seguro() const { return m_seguro; }
    // Levels of lists and maps: 0 for a scalar, 1 for a list of scalars.
    int profundidad() const { return m_profundidad; }

    bool logico() const { return m_logico; }
    qint64 entero() const { return m_tipo == Tipo::Logico ? (m_logico ? 1 : 0) : m_entero; }
    double real() const { return m_tipo == Tipo::Real ? m_real : double(entero()); }
    // Text of a Texto value; name of an undefined one.
    const QString& cadena() const { return m_texto; }
    const Lista& elementos() const;
    const Mapa& miembros() const;

    QString a_texto() const;  // as printed by {{ }}
    bool verdadero() const;   // as tested by {% if %}

private:
    Tipo m_tipo = Tipo::Indefinido;
    bool m_logico = false;
    bool m_seguro = false;
    unsigned short m_profundidad = 0;
    qint64 m_entero = 0;
    double m_real = 0;
    QString m_texto;
    std::shared_ptr<const Lista> m_lista;
    std::shared_ptr<const Mapa> m_mapa;
};

// Any failure of the engine. The message is a Spanish sentence.
class ErrorMotor : public ErrorTessivo {
public:
    using ErrorTessivo::ErrorTessivo;
};

// The source does not follow the language. `linea` is 1-based.
class ErrorSintaxis : public ErrorMotor {
public:
    ErrorSintaxis(int linea, const QString& detalle);
    int linea() const { return m_linea; }
    const QString& detalle() const { return m_detalle; }

private:
    int m_linea;
    QString m_detalle;
};

// An undefined name used where a value is needed.
class ErrorIndefinido : public ErrorMotor {
public:
    using ErrorMotor::ErrorMotor;
};

// The template reached for something the sandbox keeps out of its reach.
class ErrorSeguridad : public ErrorMotor {
public:
    using ErrorMotor::ErrorMotor;
};

// A bound on passes, output size or nesting was passed.
class ErrorLimite : public ErrorMotor {
public:
    using ErrorMotor::ErrorMotor;
};

struct Arbol;  // the parsed tree (motor_interno.h)

// A parsed source, ready to render any number of times. Cheap to copy;
// immutable, so it can be shared between threads.
class PlantillaCompilada {
public:
    PlantillaCompilada() = default;
    // Names the template reads from the context (not bound by set or for).
    const std::set<QString>& variables() const;
    bool vacia() const { return !m_arbol; }

private:
    friend class Motor;
    std::shared_ptr<const Arbol> m_arbol;
};

// Name lookup for one rendering.
using ContextoTexto = std::map<QString, QString>;
using ContextoValores = std::map<QString, Valor>;

class Motor {
public:
    Motor() = default;
    Motor(const Motor&) = delete;
    Motor& operator=(const Motor&) = delete;

    // Throws ErrorSintaxis.
    static PlantillaCompilada compilar(const QString& fuente);
    // Same, through the cache of recently compiled sources.
    PlantillaCompilada compilada(const QString& fuente) const;

    // Throw ErrorIndefinido, ErrorSeguridad, ErrorLimite or ErrorMotor.
    static QString renderizar(const PlantillaCompilada& p, const ContextoTexto& contexto,
                              const Opciones& opciones = {});
    static QString renderizar(const PlantillaCompilada& p, const ContextoValores& contexto,
                              const Opciones& opciones = {});
    QString renderizar(const QString& fuente, const ContextoTexto& contexto) const {
        return renderizar(compilada(fuente), contexto);
    }

private:
    static constexpr int CAPACIDAD_CACHE = 64;
    mutable std::mutex m_mutex;
    mutable QHash<QString, PlantillaCompilada> m_cache;
    mutable QStringList m_orden;  // least recently used first
};

}  // namespace motor

}  // namespace tessivo
