// The update check of the main window: automatic at start-up, manual from the
// sidebar, against the local HTTPS server.
#include "app/config.h"
#include "app/core/actualizaciones.h"
#include "app/core/inicio.h"
#include "app/ui/dialogo_actualizacion.h"
#include "app/ui/trabajadores/actualizacion.h"
#include "app/ui/ventana_principal.h"
#include "app/ui/vista_ajustes.h"
#include "tests/support/entorno.h"
#include "tests/support/gui/dialogos_prueba.h"
#include "tests/support/servidor_https.h"
#include "tests/ui/ayudas_ui.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using namespace tessivo;
using namespace tessivo::pruebas;
using namespace tessivo::ui;

namespace {

// Shown by a manual check that finds nothing, and also when the server answers with an error (see
// the 500 case below).
const QString SIN_ACTUALIZACION = QStringLiteral("Ya tiene la última versión instalada.");

class VentanaActualizaciones : public ConDatos {
protected:
    // Members are initialised before SetUp, so m_anterior already holds the previous destination.
    // The checks are then pointed at the local server, with downloads going to the temporary
    // directory. TearDown puts the previous destination back.
    void SetUp() override {
        ASSERT_TRUE(m_srv.iniciado()) << m_srv.error().toStdString();
        preparar_datos();
        instalar_destino_actualizaciones(m_srv.destino(m_descargas.path()));
    }
    void TearDown() override { instalar_destino_actualizaciones(m_anterior); }

    // The manifest answers slowly, so the test sees the check running.
    void anunciar(const QString& version) {
        // The manifest's installer link points at /s.exe on the same local server.
        m_srv.fijar(QStringLiteral("/update.json"),
                    RutaHTTP::con(manifiesto(version, m_srv.url(QStringLiteral("/s.exe")))).a_trozos(16, 60));
    }
    // Answers the dialog a check opens (closing it with "Más tarde") and
    // returns its title, or empty when none opened within `ms`.
    QString cerrar_dialogo_cuando_abra(int ms = 20000) {
        QString titulo;
        QElapsedTimer reloj;
        reloj.start();
        // Polls the active modal widget every 20 ms while esperar_hasta waits, catching the dialog
        // whenever it appears. The lambda captures titulo by reference, so the timer is deleted
        // before returning and never fires on a dead local.
        auto* sondeo = new QTimer;
        QObject::connect(sondeo, &QTimer::timeout, sondeo, [&] {
            if (auto* d = qobject_cast<DialogoActualizacionDisponible*>(QApplication::activeModalWidget())) {
                titulo = d->titulo()->text();
                d->boton_mas_tarde()->click();
            }
        });
        sondeo->start(20);
        esperar_hasta([&] { return !titulo.isEmpty(); }, ms);
        delete sondeo;
        return titulo;
    }

    const DestinoActualizaciones m_anterior = destino_actualizaciones();
    ServidorHTTPS m_srv;
    QTemporaryDir m_descargas;
    prueba::DialogosInstalados m_dialogos;
};

}  // namespace

TEST_F(VentanaActualizaciones, LaBusquedaAutomaticaBloqueaElBotonYCallaSiNoHayNada) {
    // Announcing the running VERSION means there is nothing newer. The automatic check disables
    // the button from construction. When it ends, it must leave the status bar as it was and open
    // no dialog.
    anunciar(QString::fromUtf8(VERSION));
    VentanaPrincipal v;
    QPushButton* boton = v.barra_lateral()->boton_actualizaciones();
    const QString estado = v.statusBar()->currentMessage();
    EXPECT_FALSE(boton->isEnabled());
    ASSERT_NE(v.worker_actualizacion(), nullptr);
    ASSERT_TRUE(esperar_hasta([&] { return boton->isEnabled(); }));
    EXPECT_EQ(v.statusBar()->currentMessage(), estado);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(VentanaActualizaciones, LaBusquedaManualDiceQueNoHayNadaSeisSegundos) {
    anunciar(QString::fromUtf8(VERSION));
    VentanaPrincipal v;
    QPushButton* boton = v.barra_lateral()->boton_actualizaciones();
    ASSERT_TRUE(esperar_hasta([&] { return boton->isEnabled(); }));
    // Kept so the manual click can be shown to replace the automatic worker.
    WorkerBuscarActualizacion* automatica = v.worker_actualizacion();

    boton->click();
    EXPECT_FALSE(boton->isEnabled());
    EXPECT_EQ(v.statusBar()->currentMessage(), QStringLiteral("Buscando actualizaciones…"));
    EXPECT_NE(v.worker_actualizacion(), automatica);  // the window keeps the latest check
    ASSERT_TRUE(esperar_hasta([&] { return boton->isEnabled(); }));
    EXPECT_EQ(v.statusBar()->currentMessage(), SIN_ACTUALIZACION);
    QElapsedTimer reloj;
    reloj.start();
    // The message clears no sooner than 5 s and within 9 s, around the six seconds of the test's
    // name.
    ASSERT_TRUE(esperar_hasta([&] { return v.statusBar()->currentMessage().isEmpty(); }, 9000));
    EXPECT_GE(reloj.elapsed(), 5000);

    // An unreachable server reads the same.
    m_srv.fijar(QStringLiteral("/update.json"), RutaHTTP::con("{", 500));
    // A 500 with a broken body must read as "no update", not as an error.
    boton->click();
    ASSERT_TRUE(esperar_hasta([&] { return boton->isEnabled(); }));
    EXPECT_EQ(v.statusBar()->currentMessage(), SIN_ACTUALIZACION);
}

// Version 99.0 is newer than any running one. The window is shown so its startup check can open
// the modal dialog. After "Más tarde" the button is usable again and the status bar reads
// "Listo.".
TEST_F(VentanaActualizaciones, UnaVersionNuevaAbreElDialogoTantoAlArrancarComoAMano) {
    anunciar(QStringLiteral("99.0"));
    VentanaPrincipal v;
    v.show();
    EXPECT_EQ(cerrar_dialogo_cuando_abra(), QStringLiteral("Hay una nueva versión disponible: 99.0"));
    QPushButton* boton = v.barra_lateral()->boton_actualizaciones();
    EXPECT_TRUE(boton->isEnabled());

    boton->click();
    EXPECT_EQ(cerrar_dialogo_cuando_abra(), QStringLiteral("Hay una nueva versión disponible: 99.0"));
    EXPECT_EQ(v.statusBar()->currentMessage(), QStringLiteral("Listo."));
    EXPECT_TRUE(boton->isEnabled());
}

TEST_F(VentanaActualizaciones, CerrarLaVentanaConUnaBusquedaEnCursoNoEsperaAlServidor) {
    // muda never answers, so the check stays running. The 300 ms sleep lets the worker start
    // before the window is deleted. Deleting must finish in under 3 s.
    m_srv.fijar(QStringLiteral("/update.json"), RutaHTTP::muda());
    auto* v = new VentanaPrincipal;
    QThread::msleep(300);
    ASSERT_TRUE(v->worker_actualizacion()->isRunning());
    QElapsedTimer reloj;
    reloj.start();
    delete v;
    EXPECT_LT(reloj.elapsed(), 3000);
}

// Opening the "ajustes" section must show the settings screen.
TEST_F(VentanaActualizaciones, LaSeccionAjustesEsLaPantallaDeAjustes) {
    VentanaPrincipal v;
    v.mostrar(QStringLiteral("ajustes"));
    EXPECT_NE(qobject_cast<VistaAjustes*>(v.pantalla(QStringLiteral("ajustes"))), nullptr);
}
