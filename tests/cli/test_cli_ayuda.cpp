/*
 * Runs tessivo-cli as a separate process through tessivo_cli and checks, for each argument list,
 * the exit code and a piece of text expected on stdout or stderr. Success gives 0. A usage error
 * gives 2, with its message on stderr; this covers both an unknown subcommand under help and a
 * misspelt option. An empty expected piece matches any output, so a case sets only the stream it
 * cares about.
 */
#include "app/config.h"
#include "tests/support/procesos.h"

#include <gtest/gtest.h>

using namespace tessivo;
using namespace tessivo::pruebas;

TEST(CliAyuda, VersionYUsoDeCadaSubcomando) {
    struct Caso {
        QStringList args;
        int codigo;
        QString en_salida;  // stdout
        QString en_errores;
    };
    const QString version = QString::fromLatin1(VERSION);
    const Caso casos[] = {
        {{QStringLiteral("--version")}, 0, QStringLiteral("tessivo-cli ") + version, {}},
        {{QStringLiteral("help")}, 0, QStringLiteral("  smtp probar"), {}},
        {{QStringLiteral("help"), QStringLiteral("leer")},
         0,
         QStringLiteral("Uso: tessivo-cli leer [--texto] RUTA..."),
         {}},
        {{QStringLiteral("help"), QStringLiteral("nada")}, 2, {}, QStringLiteral("No existe el subcomando «nada»")},
        {{QStringLiteral("--versio")}, 2, {}, QStringLiteral("Uso: tessivo-cli SUBCOMANDO")},
    };
    for (const Caso& c : casos) {
        const Resultado r = tessivo_cli(c.args);
        const std::string nombre = c.args.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(r.codigo, c.codigo) << nombre;
        EXPECT_TRUE(r.salida.contains(c.en_salida)) << nombre << ": " << r.salida.toStdString();
        EXPECT_TRUE(r.errores.contains(c.en_errores)) << nombre << ": " << r.errores.toStdString();
    }
}
