// The template engine on its own: rendering, undefined names, the sandbox,
// syntax errors with their lines, the names a template reads, and hostile
// sources that must end quickly with an error instead of hanging.
#include "app/motor/motor.h"

#include <gtest/gtest.h>
#include <QRandomGenerator>

using namespace tessivo;
using namespace tessivo::motor;

namespace {

// The fixed context that every render() call uses. It holds a text with no markup, a text
// containing & and < > so the cases can show that plain output keeps them, a three-element list,
// and an empty text. The empty text is defined but false: `vacio|default('v', true)` gives v, and
// `elif vacio` is not taken. Any name not listed here, such as nada, is undefined.
ContextoValores contexto() {
    return {
        {QStringLiteral("rfc"), Valor(QStringLiteral("ORL0505057K2"))},
        {QStringLiteral("razon"), Valor(QStringLiteral("Perez & Hijos <SA>"))},
        {QStringLiteral("lista"), Valor(Valor::Lista{Valor("a"), Valor("b"), Valor("c")})},
        {QStringLiteral("vacio"), Valor(QString())},
    };
}

// Compiles and renders in one call, so every case goes through both phases; a syntax error and a
// render error both reach the caller as exceptions from here.
QString render(const QString& fuente) { return Motor::renderizar(Motor::compilar(fuente), contexto()); }

// One table row: a UTF-8 source and the exact text it must render to, both converted with fromUtf8
// because some contain accented characters.
struct Caso {
    const char* fuente;
    const char* esperado;
};

}  // namespace

TEST(Motor, RendersTheLanguage) {
    // Worked examples from the table: the loop case gives "1a,2b,3c" because loop.index counts
    // from 1 and the comma is skipped when loop.last is true. In the set-inside-for case, each
    // pass starts again from the outer s, so it prints ab, ab, and after the loop a, which gives
    // "ababa". Division follows floor rules: 7 // 2 is 3 and -7 % 3 is 2. Comparisons chain, so 3
    // < 2 < 4 is False.
    const Caso casos[] = {
        {"Hola {{ rfc }}\n", "Hola ORL0505057K2\n"},
        {"{{rfc}}|{{ rfc }}", "ORL0505057K2|ORL0505057K2"},
        {"{{ razon }}", "Perez & Hijos <SA>"},
        {"[{{ nada }}]", "[]"},
        {"{% if nada %}si{% elif vacio %}vacío{% else %}no{% endif %}", "no"},
        {"{% if rfc %}si{% endif %}", "si"},
        {"{% for x in nada %}x{% else %}ninguno{% endfor %}", "ninguno"},
        {"{% for x in lista %}{{ loop.index }}{{ x }}{% if not loop.last %},{% endif %}{% endfor %}", "1a,2b,3c"},
        {"{% for x in lista %}{% if loop.first %}[{% endif %}{{ x }}{% if loop.last %}]{% endif %}{% endfor %}",
         "[abc]"},
        {"{% for a, b in [[1, 'x'], [2, 'y']] %}{{ a }}{{ b }}{% endfor %}", "1x2y"},
        {"{% for i in range(3) %}{{ i }}{% endfor %}", "012"},
        {"{% set x = rfc ~ '-' ~ 1 %}{{ x }}", "ORL0505057K2-1"},
        {"{% set s = 'a' %}{% for i in range(2) %}{% set s = s ~ 'b' %}{{ s }}{% endfor %}{{ s }}", "ababa"},
        {"{{ ' hola mundo '|trim|title }}", "Hola Mundo"},
        {"{{ 'abc'|upper }}{{ 'DEF'|lower }}{{ 'hola MUNDO'|capitalize }}", "ABCdefHola mundo"},
        {"{{ rfc|replace('ORL', 'X') }}", "X0505057K2"},
        {"{{ nada|default('-') }}{{ nada|d('+') }}{{ vacio|default('v', true) }}{{ rfc|default('-') }}",
         "-+vORL0505057K2"},
        {"{{ lista|length }}{{ rfc|length }}{{ nada|length }}", "3120"},
        {"{{ lista|join(', ') }}|{{ lista|first }}{{ lista|last }}", "a, b, c|ac"},
        {"{{ 3.7|int }} {{ '42'|int + 1 }} {{ 'x'|int }} {{ 2.567|round(2) }} {{ 2|string ~ 'x' }}", "3 43 0 2.57 2x"},
        {"{{ 'uno dos tres cuatro'|truncate(9, leeway=0) }}", "uno..."},
        {"{{ '<a>'|e }}{{ '<a>'|safe }}", "&lt;a&gt;<a>"},
        {"a  {%- if true -%}  b  {%- endif -%}  c", "abc"},
        {"<ul>\n  {%- for x in lista %}\n  <li>{{ x }}</li>\n  {%- endfor %}\n</ul>",
         "<ul>\n  <li>a</li>\n  <li>b</li>\n  <li>c</li>\n</ul>"},
        {"a{# comentario\nde dos líneas #}b {#- x -#} c", "abc"},
        {"{{ 1 + 2 * 3 }} {{ (1 + 2) * 3 }} {{ 7 // 2 }} {{ -7 % 3 }} {{ 1 / 4 }}", "7 9 3 2 0.25"},
        {"{{ 'a' in lista }}{{ 'z' not in lista }}{{ 'RL' in rfc }}{{ 1 < 2 < 3 }}{{ 3 < 2 < 4 }}",
         "TrueTrueTrueTrueFalse"},
        {"{% if rfc == 'ORL0505057K2' and not nada or false %}ok{% endif %}", "ok"},
        {"{{ lista[1] }}{{ lista[-1] }}{{ rfc[0:3] }}{{ [1, 2][0] }}{{ lista.0 }}", "bcORL1a"},
        {"{{ 'x' if nada else 'y' }}{{ rfc.lower() }}{{ rfc.startswith('ORL') }}", "yorl0505057k2True"},
        {"{{ '%}' ~ \"}}\" }}", "%}}}"},
        {"{{ nada is defined }}{{ rfc is defined }}{{ 4 is even }}{{ 3 is not odd }}", "FalseTrueTrueFalse"},
        {"{{ none }}{{ true }}{{ [1, 'a'] }}{{ 2.0 }}", "NoneTrue[1, 'a']2.0"},
        {"{{ nada ~ 'x' }}", "x"},
        {"", ""},
    };
    // SCOPED_TRACE tags any failure with the source. Catching std::exception records an unexpected
    // throw as a failure for that one case and lets the remaining cases run.
    for (const auto& c : casos) {
        SCOPED_TRACE(c.fuente);
        try {
            EXPECT_EQ(render(QString::fromUtf8(c.fuente)), QString::fromUtf8(c.esperado));
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
    }
}

// Three groups of refusals. Undefined names may be printed, tested, defaulted or concatenated, but
// any other use throws ErrorIndefinido. Any name starting with an underscore throws
// ErrorSeguridad, whether it is reached by dot, by subscript, on loop or inside a filter argument.
// nada.__class__ throws ErrorSeguridad rather than ErrorIndefinido, so the underscore check comes
// before the undefined check.
TEST(Motor, UndefinedMisuseAndSandboxRefusalsFail) {
    const char* indefinidos[] = {"{{ nada.x }}", "{{ nada['x'] }}", "{{ nada + 'a' }}", "{{ 'a' + nada }}",
                                 "{{ nada() }}", "{{ nada < 1 }}",  "{{ -nada }}",      "{{ nada.upper() }}"};
    for (const char* f : indefinidos) {
        SCOPED_TRACE(f);
        EXPECT_THROW(render(QString::fromUtf8(f)), ErrorIndefinido);
    }
    const char* bloqueados[] = {"{{ rfc._x }}",
                                "{{ rfc.__class__ }}",
                                "{{ rfc['__class__'] }}",
                                "{{ rfc.__len__() }}",
                                "{{ nada.__class__ }}",
                                "{{ lista.__class__.__mro__ }}",
                                "{% for x in lista %}{{ loop._x }}{% endfor %}",
                                "{{ rfc|join(rfc._y) }}"};
    for (const char* f : bloqueados) {
        SCOPED_TRACE(f);
        EXPECT_THROW(render(QString::fromUtf8(f)), ErrorSeguridad);
    }
    // Errors of wrong types or arithmetic, such as division by zero, calling a text, or comparing
    // a list with a number, are expected as the general ErrorMotor.
    const char* otros[] = {"{{ 1 / 0 }}", "{{ 'a' - 1 }}", "{{ rfc() }}", "{{ rfc.format() }}", "{{ lista < 1 }}"};
    for (const char* f : otros) {
        SCOPED_TRACE(f);
        EXPECT_THROW(render(QString::fromUtf8(f)), ErrorMotor);
    }
}

TEST(Motor, SyntaxErrorsCarryTheirLine) {
    struct CasoError {
        const char* fuente;
        int linea;
        const char* detalle;  // a piece of the description
    };
    const CasoError casos[] = {
        {"{% if x %}", 1, "{% endif %}"},
        {"a\nb\n{% for x in y %}\nz", 3, "abierto en la línea 3"},
        {"a\n{% if x %}\n<p>x</p>\n", 2, "abierto en la línea 2"},
        {"{{ x \n\n", 1, "'}}'"},
        {"uno\n{% endif %}", 2, "fuera de lugar"},
        {"{{ x ", 1, "'}}'"},
        {"\n\n{{ x | nofiltro }}", 3, "filtro desconocido 'nofiltro'"},
        {"{% macro m() %}", 1, "etiqueta desconocida 'macro'"},
        {"x\n{{ }}", 2, "vacía"},
        {"{{ 'abc }}", 1, "comillas"},
        {"{# sin cierre", 1, "comentario"},
        {"{{ x y }}", 1, "'y'"},
        {"{% if a %}{% else %}{% elif b %}{% endif %}", 1, "elif"},
        {"{{ x is raro }}", 1, "prueba desconocida"},
        {"{{ x|truncate(1, 2, 3, 4, 5) }}", 1, "demasiados argumentos"},
        {"{{ a $ b }}", 1, "carácter inesperado"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.fuente);
        try {
            // If compilation succeeds, the case fails. Only ErrorSintaxis is caught, so any other
            // exception escapes and fails the whole test.
            Motor::compilar(QString::fromUtf8(c.fuente));
            ADD_FAILURE() << "sin error";
        } catch (const ErrorSintaxis& e) {
            EXPECT_EQ(e.linea(), c.linea);
            EXPECT_TRUE(e.detalle().contains(QString::fromUtf8(c.detalle))) << e.detalle().toStdString();
            // The full message must begin with the line prefix, and the detail must match the
            // table as well.
            EXPECT_TRUE(e.mensaje().startsWith(QStringLiteral("Error de sintaxis en la línea %1: ").arg(c.linea)));
        }
    }
}

// variables() must list only the names that are read from the context. Names bound earlier by set,
// loop targets inside their loop, loop and range are left out. In "{{ x }}{% set x = 1 %}{{ x }}",
// x is listed because the first read comes before the set. A set inside a for does not bind after
// the loop, so t is read from the context. A set inside an if branch does bind afterwards, so z is
// not listed. Calls and subscripts only record their base name.
TEST(Motor, NamesReadFromTheContextLeaveOutBoundOnes) {
    struct CasoVars {
        const char* fuente;
        std::set<QString> esperadas;
    };
    const CasoVars casos[] = {
        {"{{ a }}{% set b = a %}{{ b }}", {"a"}},
        {"{% for x in xs %}{{ x }}{{ loop.index }}{{ y }}{% endfor %}{{ x }}", {"xs", "y", "x"}},
        {"{% for x in xs %}{% set t = x %}{% endfor %}{{ t }}", {"xs", "t"}},
        {"{% if c %}{% set z = 1 %}{% else %}{{ w }}{% endif %}{{ z }}", {"c", "w"}},
        {"{{ f|default(g) }}{% for i in range(n) %}{% endfor %}", {"f", "g", "n"}},
        {"{{ x }}{% set x = 1 %}{{ x }}", {"x"}},
        {"{{ r.upper() }}{{ s['k'] }}{{ 'lit' }}{{ true }}", {"r", "s"}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.fuente);
        EXPECT_EQ(Motor::compilar(QString::fromUtf8(c.fuente)).variables(), c.esperadas);
    }
}

// The same compiled form p is rendered with three different contexts. The expected results are
// "0-x", "1-x" and "2-x", so a render keeps no values for the next one. The instance path, which
// takes the source, must agree with the static path on every pass.
TEST(Motor, CompiledFormIsReusedAndIndependentOfContext) {
    Motor m;
    const QString fuente = QStringLiteral("{{ a }}-{{ b }}");
    const PlantillaCompilada p = m.compilada(fuente);
    for (int i = 0; i < 3; ++i) {
        const ContextoTexto c{{QStringLiteral("a"), QString::number(i)}, {QStringLiteral("b"), QStringLiteral("x")}};
        EXPECT_EQ(m.renderizar(fuente, c), QStringLiteral("%1-x").arg(i));
        EXPECT_EQ(Motor::renderizar(p, c), QStringLiteral("%1-x").arg(i));
    }
}

// Parse limits: 5000 nested ifs, or 100,000 parentheses, nots, concatenations or filters, must
// throw ErrorSintaxis rather than recurse until the stack overflows. Render limits: every source
// in caros must throw ErrorLimite. For example, the nested ranges would take 10^10 passes, and the
// 23 doublings of a 10-character text would build 10·2^23, about 84 million, characters.
TEST(Motor, HostileSourcesEndWithAnError) {
    const auto repetir = [](const QString& s, int n) { return s.repeated(n); };
    // Too deep or too long to parse.
    EXPECT_THROW(Motor::compilar(repetir("{% if true %}", 5000) + repetir("{% endif %}", 5000)), ErrorSintaxis);
    EXPECT_THROW(Motor::compilar("{{ " + repetir("(", 100000) + "1" + repetir(")", 100000) + " }}"), ErrorSintaxis);
    EXPECT_THROW(Motor::compilar("{{ " + repetir("not ", 100000) + "x }}"), ErrorSintaxis);
    EXPECT_THROW(Motor::compilar("{{ a" + repetir(" ~ a", 100000) + " }}"), ErrorSintaxis);
    EXPECT_THROW(Motor::compilar("{{ a" + repetir("|upper", 100000) + " }}"), ErrorSintaxis);
    // Too much work to render.
    const char* caros[] = {
        "{% for i in range(100000) %}{% for j in range(100000) %}x{% endfor %}{% endfor %}",
        "{% for i in range(1000000000) %}{% endfor %}",
        "{% set s = 'xxxxxxxxxx' %}{% set s = s ~ s %}{% set s = s ~ s %}{% set s = s ~ s %}{% set s = s ~ s %}"
        "{% set s = s ~ s %}{% set s = s ~ s %}{% set s = s ~ s %}{% set s = s ~ s %}{% set s = s ~ s %}"
        "{% set s = s ~ s %}{% set s = s ~ s %}{% set s = s ~ s %}{% set s = s ~ s %}{% set s = s ~ s %}"
        "{% set s = s ~ s %}{% set s = s ~ s %}{% set s = s ~ s %}{% set s = s ~ s %}{% set s = s ~ s %}"
        "{% set s = s ~ s %}{% set s = s ~ s %}{% set s = s ~ s %}{% set s = s ~ s %}",
        "{% set s = 'ab'|replace('', 'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx') %}"
        "{% set s = s|replace('', s) %}{% set s = s|replace('', s) %}",
        "{% for i in range(99999) %}{% set r = range(99999) %}{% endfor %}",
        "{% set l = range(90000) %}{% set l = l + l %}{% set l = l + l %}{% set l = l + l %}{% set l = l + l %}",
        "{% set s = rfc.replace('', 'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx') %}"
        "{% for i in range(99999) %}{{ 'zz' in s ~ s ~ s ~ s }}{% endfor %}",
    };
    // Every source renders with the shared context, so rfc is available to the last case.
    for (const char* f : caros) {
        SCOPED_TRACE(f);
        EXPECT_THROW(render(QString::fromUtf8(f)), ErrorLimite);
    }
}

// Fuzzes the compiler and the renderer with sources glued from pieces of the language. Any
// ErrorMotor counts as an acceptable refusal, and any other std::exception fails with the
// offending source. A crash would abort the test binary.
TEST(Motor, RandomSourcesNeverCrash) {
    const QStringList piezas{
        "{{",
        "}}",
        "{%",
        "%}",
        "{#",
        "#}",
        "-",
        " ",
        "\n",
        "if",
        "elif",
        "else",
        "endif",
        "for",
        "in",
        "endfor",
        "set",
        "=",
        "x",
        "rfc",
        "lista",
        "loop",
        ".",
        "index",
        "_x",
        "__class__",
        "(",
        ")",
        "[",
        "]",
        ",",
        ":",
        "|",
        "upper",
        "join",
        "default",
        "replace",
        "range",
        "9999",
        "1",
        "0",
        "'a'",
        "\"",
        "'",
        "~",
        "+",
        "*",
        "/",
        "%",
        "==",
        "<",
        "not",
        "and",
        "or",
        "is",
        "defined",
        "true",
        "none",
        "texto <b>&</b>",
    };
    // A fixed seed produces the same 4000 sources on every run, so a failure can be reproduced.
    QRandomGenerator azar(20260727);
    int compiladas = 0;
    for (int i = 0; i < 4000; ++i) {
        QString fuente;
        // bounded(1, 40) excludes the upper end, so each source has from 1 to 39 pieces.
        const int n = int(azar.bounded(1, 40));
        for (int k = 0; k < n; ++k) fuente += piezas.at(int(azar.bounded(piezas.size())));
        try {
            const PlantillaCompilada p = Motor::compilar(fuente);
            ++compiladas;
            Motor::renderizar(p, contexto());
        } catch (const ErrorMotor&) {
            // Refusals are what a broken or hostile template should get.
        } catch (const std::exception& e) {
            ADD_FAILURE() << "error no previsto con " << fuente.toStdString() << ": " << e.what();
        }
    }
    // The generator must also reach the evaluator, not only the parser.
    EXPECT_GT(compiladas, 100);
}
