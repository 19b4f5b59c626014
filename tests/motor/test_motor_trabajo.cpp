// The engine's work budget against templates built to make one operation
// expensive: comparisons of nested lists, values nested without end, every
// filter and test on a large list, absurd numbers; and the escaping of the
// values printed into an HTML body.
#include "app/motor/interno.h"
#include "app/motor/motor.h"

#include <gtest/gtest.h>

using namespace tessivo;
using namespace tessivo::motor;

namespace {

QString render(const QString& fuente, const Opciones& opciones = {}) {
    const ContextoValores ctx{{QStringLiteral("rfc"), Valor(QStringLiteral("ORL0505057K2"))}};
    return Motor::renderizar(Motor::compilar(fuente), ctx, opciones);
}

// `{% set a=[a, a] %}` n times: a list whose full walk visits 2^n values.
QString duplicar(const QString& nombre, int n) { return QStringLiteral("{%set %1=[%1,%1]%}").arg(nombre).repeated(n); }

}  // namespace

TEST(MotorTrabajo, ComparingDoubledListsEndsAtTheBudget) {
    // About 300 bytes: without a charge per compared value this walks 2^28 values.
    const QString bomba = duplicar("a", 28) + "{% if a == a %}igual{% endif %}";
    ASSERT_LT(bomba.size(), 700);
    EXPECT_THROW(render(bomba), ErrorLimite);
    // Two lists built apart (nothing shared), membership and inequality too.
    const QString aparte = "{% set a = 1 %}{% set b = 1 %}" + duplicar("a", 26) + duplicar("b", 26);
    for (const char* prueba : {"{{ a == b }}", "{{ a != b }}", "{{ a in [b] }}", "{{ b not in [1, a] }}"}) {
        SCOPED_TRACE(prueba);
        EXPECT_THROW(render(aparte + prueba), ErrorLimite);
    }
    // Small lists still compare as before.
    EXPECT_EQ(render("{% set a = 1 %}" + duplicar("a", 4) +
                     "{{ a == a }}{{ [1, [2]] == [1, [2]] }}{{ [1] in [[1]] }}"
                     "{{ [1, [3]] == [1, [2]] }}"),
              "TrueTrueTrueFalse");
}

TEST(MotorTrabajo, ValuesNestOnlyToABoundedDepth) {
    // The bound itself still works and prints.
    const QString hondo = "{% set a = 1 %}" + QStringLiteral("{% set a = [a] %}").repeated(PROFUNDIDAD_VALORES);
    EXPECT_EQ(render(hondo + "{{ a|length }}{{ a == a }}"), "1True");
    try {
        render(hondo + "{% set a = [a] %}");
        FAIL() << "sin error";
    } catch (const ErrorLimite& e) {
        EXPECT_TRUE(e.mensaje().contains(QStringLiteral("anida demasiadas listas"))) << e.what();
    }
    // 200,000 levels asked for (about 3 MB): refused at the bound, and what
    // was built is destroyed without deep recursion (a crash otherwise).
    EXPECT_THROW(render(QStringLiteral("{%set a=[a]%}").repeated(200000)), ErrorLimite);
    // Maps given by the program are bounded the same way.
    Valor v(qint64(1));
    for (int i = 0; i < PROFUNDIDAD_VALORES; ++i) v = Valor(Valor::Mapa{{QStringLiteral("x"), v}});
    EXPECT_THROW(Valor(Valor::Mapa{{QStringLiteral("x"), v}}), ErrorLimite);
}

TEST(MotorTrabajo, FirstAndLastCopyNothing) {
    // 100,000 passes reading one end of a 100,000-element list: linear work.
    const QString fuente = "{% set l = range(100000) %}{% for i in l %}{{ l|first }}{% endfor %}{{ l|last }}";
    const QString r = render(fuente);
    EXPECT_EQ(r.size(), 100000 + 5);
    EXPECT_TRUE(r.endsWith(QStringLiteral("099999")));
    // Copying the list on each pass instead ends with the limit error.
    EXPECT_THROW(render("{% set l = range(100000) %}{% for i in l %}{{ (l|list)|first }}{% endfor %}"), ErrorLimite);
    EXPECT_EQ(render("{{ 'ab'|first }}{{ 'ab'|last }}{{ ''|first }}|"), "ab|");
}

// Each filter and test, applied on every pass of a loop to a large list (or
// its text): the rendering must end, with the limit error wherever the work
// grows with the list, never run for minutes.
TEST(MotorTrabajo, EveryFilterAndTestOnALargeListEnds) {
    const QStringList filtros = nombres_de_filtros();
    const QStringList pruebas = nombres_de_pruebas();
    ASSERT_GE(filtros.size(), 25);
    ASSERT_GE(pruebas.size(), 8);
    // Filters that take a whole list or its text and work through all of it.
    const QStringList recorren{"upper", "lower", "title",   "capitalize", "trim", "replace", "join",
                               "list",  "sort",  "reverse", "escape",     "e",    "truncate"};
    const std::map<QString, QString> argumentos{
        {"replace", "('1', '22')"}, {"truncate", "(5, true)"}, {"join", "(', ')"}, {"trim", "('[]')"}};
    const QString lista = QStringLiteral("{% set l = range(99000) %}{% set t = l|join(',') %}");
    for (const QString& f : filtros) {
        const auto a = argumentos.find(f);
        const QString llamada = f + (a == argumentos.end() ? QString() : a->second);
        for (const QString& sobre : {QStringLiteral("l"), QStringLiteral("t")}) {
            const QString fuente =
                lista + "{% for i in range(1000) %}{% set x = " + sobre + "|" + llamada + " %}{% endfor %}";
            SCOPED_TRACE(fuente.toStdString());
            try {
                render(fuente);
                EXPECT_FALSE(recorren.contains(f)) << "sin límite";
            } catch (const ErrorLimite&) {
            } catch (const ErrorMotor& e) {
                // A type the filter does not take: refused at once.
                EXPECT_FALSE(recorren.contains(f) && sobre == QLatin1String("t")) << e.what();
            }
        }
    }
    for (const QString& p : pruebas) {
        const QString llamada = p + (p == QLatin1String("divisibleby") ? QStringLiteral("(3)") : QString());
        const QString fuente = lista + "{% for i in range(99000) %}{% set x = l is " + llamada + " %}{% endfor %}";
        SCOPED_TRACE(fuente.toStdString());
        try {
            render(fuente);
        } catch (const ErrorMotor&) {}
    }
    // The comparison operators, the same way.
    for (const char* expr : {"l == m", "l != m", "l in [m]", "l not in [1, m]", "t == t ~ ''"}) {
        const QString fuente =
            lista + "{% set m = range(99000) %}{% for i in range(1000) %}{% set x = " + expr + " %}{% endfor %}";
        SCOPED_TRACE(fuente.toStdString());
        EXPECT_THROW(render(fuente), ErrorLimite);
    }
}

TEST(MotorTrabajo, AbsurdNumbersAreClampedOrRefused) {
    EXPECT_EQ(render("{{ 'abc'|truncate(9223372036854775807) }}"), "abc");
    EXPECT_EQ(render("{{ 'abcdefghij'|truncate(4, true, leeway=9223372036854775807) }}"), "abcdefghij");
    EXPECT_EQ(render("{{ 'abcdefghij'|truncate(4, true, leeway=0) }}"), "a...");
    const char* refusados[] = {
        "{{ 'abc'|truncate(-9223372036854775807 - 1) }}",
        "{{ 'abc'|truncate(-5) }}",
        "{{ 'abc'|truncate(2, leeway=-9223372036854775807) }}",
        "{{ range(99999999999999999999.0) }}",
        "{{ range(-99999999999999999999.0, 3) }}",
        "{{ 'abc'|truncate(1e300) }}",
        "{{ 3 is divisibleby(1e19) }}",
    };
    for (const char* f : refusados) {
        SCOPED_TRACE(f);
        try {
            render(QString::fromUtf8(f));
            ADD_FAILURE() << "sin error";
        } catch (const ErrorMotor& e) {
            EXPECT_FALSE(e.mensaje().isEmpty());
        }
    }
}

TEST(MotorTrabajo, HtmlOutputEscapesValuesButNotTheTemplateOrSafeValues) {
    const ContextoTexto ctx{{QStringLiteral("cliente"), QStringLiteral("ACME <img src=\"http://x/y.png\"> & 'Hijos'")}};
    const PlantillaCompilada p = Motor::compilar(
        "<p>{{ cliente }}</p>{{ cliente|e }}|{{ '<b>'|safe }}|{{ cliente|upper|safe }}|{{ [cliente][0] }}");
    Opciones html;
    html.escapar_html = true;
    const QString r = Motor::renderizar(p, ctx, html);
    const QString escapado = "ACME &lt;img src=&quot;http://x/y.png&quot;&gt; &amp; &#39;Hijos&#39;";
    EXPECT_EQ(r, "<p>" + escapado + "</p>ACME &lt;img src=&#34;http://x/y.png&#34;&gt; &amp; &#39;Hijos&#39;|<b>|" +
                     "ACME <IMG SRC=\"HTTP://X/Y.PNG\"> & 'HIJOS'|" + escapado);
    EXPECT_FALSE(r.contains(QStringLiteral("<img")));
    // Plain output (a subject) keeps the text as it is.
    EXPECT_EQ(Motor::renderizar(Motor::compilar("{{ cliente }}"), ctx), ctx.at("cliente"));
}

TEST(MotorTrabajo, APreviewBudgetIsSmallerThanAMailOne) {
    const QString fuente = "{% for i in range(50000) %}{{ i % 2 }}{% endfor %}";
    EXPECT_EQ(render(fuente).size(), 50000);
    Opciones previa;
    previa.presupuesto = Presupuesto::vista_previa();
    EXPECT_THROW(render(fuente, previa), ErrorLimite);
    EXPECT_EQ(render("{{ rfc }}", previa), "ORL0505057K2");
}
