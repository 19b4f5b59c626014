/*
 * Entry point of tessivo-cli: each command file registers a Subcomando through a static Registro,
 * and main hands the remaining arguments to the one named first. Data goes to stdout and messages
 * go to stderr. The exit status is 0 on success, 2 on wrong usage or an unknown subcommand, and 1
 * when a subcommand throws.
 */
#include "app/cli/cli.h"

#include "app/config.h"
#include "app/error.h"

#include <QCoreApplication>
#include <cstdio>
#include <map>

namespace tessivo::cli {
namespace {

// The map is a function-local static so that it exists before any Registro constructor in another
// file runs, whatever order the files' statics are initialised in.
std::map<QString, Subcomando>& registro() {
    static std::map<QString, Subcomando> r;
    return r;
}

}  // namespace

// A later registration under the same name replaces the earlier one.
Registro::Registro(Subcomando s) { registro()[s.nombre] = std::move(s); }

void salida(const QByteArray& linea) {
    std::fwrite(linea.constData(), 1, size_t(linea.size()), stdout);
    std::fputc('\n', stdout);
    // Each line is flushed at once so that stdout keeps its order relative to messages on stderr.
    std::fflush(stdout);
}

void error(const QString& mensaje) {
    const QByteArray b = mensaje.toUtf8();
    std::fprintf(stderr, "%s\n", b.constData());
}

// Progress goes to stderr so it never mixes with the data on stdout.
void progreso(const QString& texto) { error(texto); }

int uso_incorrecto(const QString& uso) {
    error(QStringLiteral("Uso: tessivo-cli %1").arg(uso));
    // Status 2 separates a usage mistake from a run that failed (1).
    return 2;
}

}  // namespace tessivo::cli

int main(int argc, char** argv) {
    using namespace tessivo;
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QString::fromUtf8(APP_NAME));
    QCoreApplication::setOrganizationName(QString::fromUtf8(ORG_NAME));
    // Drops the program path, so the first element is the subcommand name.
    QStringList args = app.arguments().mid(1);
    auto& r = cli::registro();
    if (args == QStringList{QStringLiteral("--version")}) {
        cli::salida(QByteArray("tessivo-cli ") + VERSION);
        return 0;
    }
    // "help" alone lists every subcommand on stdout; "help WORD" gives that one's use.
    if (!args.isEmpty() && args.first() == QLatin1String("help") && args.size() <= 2) {
        if (args.size() == 1) {
            cli::salida("Uso: tessivo-cli SUBCOMANDO [ARGUMENTOS]");
            // std::map iterates in key order, so subcommands are listed alphabetically.
            for (const auto& [nombre, s] : r) cli::salida(QStringLiteral("  %1").arg(s.uso).toUtf8());
            cli::salida("Más detalle: tessivo-cli help SUBCOMANDO, o man tessivo-cli.");
            return 0;
        }
        const auto it = r.find(args.at(1));
        if (it == r.end()) {
            cli::error(QStringLiteral("No existe el subcomando «%1». Vea tessivo-cli help.").arg(args.at(1)));
            return 2;
        }
        cli::salida(QStringLiteral("Uso: tessivo-cli %1").arg(it->second.uso).toUtf8());
        return 0;
    }
    // Unlike help, which answers on stdout with 0, a missing or unknown subcommand prints the list
    // to stderr and returns 2.
    if (args.isEmpty() || !r.count(args.first())) {
        cli::error(QStringLiteral("Uso: tessivo-cli SUBCOMANDO [ARGUMENTOS]"));
        for (const auto& [nombre, s] : r) cli::error(QStringLiteral("  ") + s.uso);
        return 2;
    }
    // takeFirst removes the name, so the handler sees only its own arguments.
    const auto& s = r.at(args.takeFirst());
    try {
        return s.ejecutar(args);
    } catch (const std::exception& e) {
        cli::error(mensaje_de(e));
        return 1;
    }
}
