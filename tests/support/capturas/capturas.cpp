// tessivo-capturas: opens the real main window on a temporary data folder
// filled with demonstration data and writes one PNG per screen, so that
// people can look at every screen without clicking through the program.
//
//   tessivo-capturas CARPETA [NOMBRE...]   only the named pictures when given
//   tessivo-capturas --lista               the names, one per line
//
// A new screen or wizard step is one more line in CAPTURAS below.
#include "app/core/inicio.h"
#include "app/log.h"
#include "app/ui/acerca_de.h"
#include "app/ui/aplicacion.h"
#include "app/ui/tema.h"
#include "app/ui/ventana_principal.h"
#include "app/ui/vista_guia.h"
#include "tests/support/demostracion.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QCursor>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <cstdio>
#include <functional>
#include <vector>

using namespace tessivo;
using namespace tessivo::ui;

namespace {

constexpr int ANCHO = 1440;
constexpr int ALTO = 900;

// Brings the window to one state and returns the widget to photograph: the
// window itself, or a dialog that is deleted after the picture.
using Preparar = std::function<QWidget*(VentanaPrincipal&)>;

struct Captura {
    const char* nombre;
    Preparar preparar;
};

Preparar seccion(const char* clave) {
    return [clave](VentanaPrincipal& v) -> QWidget* {
        v.mostrar(QString::fromLatin1(clave));
        return &v;
    };
}

// The guide with a search typed in.
QWidget* guia_buscando(VentanaPrincipal& v) {
    v.mostrar(QStringLiteral("guia"));
    if (auto* guia = qobject_cast<VistaGuia*>(v.pantalla(QStringLiteral("guia"))))
        guia->buscador()->setText(QStringLiteral("SMTP"));
    return &v;
}

// Home scrolled to its foot: the feature list and the recent batches.
QWidget* inicio_final(VentanaPrincipal& v) {
    v.mostrar(QStringLiteral("inicio"));
    if (auto* area = v.pantalla(QStringLiteral("inicio"))->findChild<QScrollArea*>())
        area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    return &v;
}

QWidget* acerca_de(VentanaPrincipal& v) {
    auto* dialogo = new DialogoAcercaDe(&v);
    dialogo->adjustSize();
    dialogo->show();
    return dialogo;
}

const std::vector<Captura> CAPTURAS{
    {"inicio", seccion("inicio")},
    {"inicio-final", inicio_final},
    {"asistente", seccion("asistente")},
    {"boveda", seccion("boveda")},
    {"clientes", seccion("clientes")},
    {"plantillas", seccion("plantillas")},
    {"historial", seccion("historial")},
    {"ajustes", seccion("ajustes")},
    {"guia", seccion("guia")},
    {"guia-busqueda", guia_buscando},
    {"acerca-de", acerca_de},
};

// Lets layouts, style polishing and deferred work settle before a picture.
void asentar(int ms = 250) {
    QElapsedTimer reloj;
    reloj.start();
    while (reloj.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
}

int uso() {
    std::fprintf(stderr, "Uso: tessivo-capturas CARPETA [NOMBRE...] | --lista\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return uso();
    if (QString::fromLocal8Bit(argv[1]) == QLatin1String("--lista")) {
        for (const Captura& c : CAPTURAS) std::printf("%s\n", c.nombre);
        return 0;
    }
    const QString destino = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    QStringList pedidas;
    for (int i = 2; i < argc; ++i) pedidas << QString::fromLocal8Bit(argv[i]);

    // The demonstration lives and dies with this run; nothing touches the
    // user's own data folder.
    QTemporaryDir temporal;
    if (!temporal.isValid()) {
        std::fprintf(stderr, "No se pudo crear la carpeta temporal.\n");
        return 1;
    }
    const QString datos = QDir(temporal.path()).filePath(QStringLiteral("datos"));
    qputenv("TESSIVO_HOME", datos.toUtf8());

    Aplicacion app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Envio Tessivo"));
    QApplication::setOrganizationName(QStringLiteral("Orlesa"));
    log::configurar_log(false);
    try {
        preparar_datos();
        pruebas::llenar_demostracion(temporal.path());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "No se pudieron preparar los datos de muestra: %s\n", e.what());
        return 1;
    }
    tema::aplicar(app);

    if (!QDir().mkpath(destino)) {
        std::fprintf(stderr, "No se pudo crear %s\n", qPrintable(destino));
        return 1;
    }
    VentanaPrincipal ventana;
    ventana.setGeometry(0, 0, ANCHO, ALTO);
    ventana.show();
    // The pointer rests on the status bar's far end, so no card shows its hover look.
    QCursor::setPos(ANCHO - 2, ALTO - 2);
    asentar(600);

    int escritas = 0;
    for (const Captura& c : CAPTURAS) {
        const QString nombre = QString::fromLatin1(c.nombre);
        if (!pedidas.isEmpty() && !pedidas.contains(nombre)) continue;
        QWidget* objetivo = c.preparar(ventana);
        asentar();
        const QString ruta = QDir(destino).filePath(nombre + QStringLiteral(".png"));
        if (!objetivo->grab().toImage().save(ruta)) {
            std::fprintf(stderr, "No se pudo escribir %s\n", qPrintable(ruta));
            return 1;
        }
        std::printf("%s\n", qPrintable(ruta));
        ++escritas;
        if (objetivo != &ventana) delete objetivo;
    }
    if (escritas == 0) {
        std::fprintf(stderr, "Ninguna captura coincide con lo pedido (vea --lista).\n");
        return 2;
    }
    return 0;
}
