// The update workers and the dialog that offers the download, against the
// local HTTPS server (its manifest, its installer, its own CA).
#include "app/core/actualizaciones.h"
#include "app/ui/dialogo_actualizacion.h"
#include "app/ui/trabajadores/actualizacion.h"
#include "tests/support/gui/escritorio_prueba.h"
#include "tests/support/servidor_https.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>
#include <functional>

using namespace tessivo;
using namespace tessivo::ui;
using tessivo::pruebas::manifiesto;
using tessivo::pruebas::RutaHTTP;
using tessivo::pruebas::ServidorHTTPS;

namespace {

// Besides running events, this delivers deferred deletions, so objects released with deleteLater
// are really destroyed; the last test waits on a QPointer that depends on that. Returns false once
// `ms` have passed without the condition holding.
bool esperar(const std::function<bool()>& condicion, int ms = 20000) {
    QElapsedTimer reloj;
    reloj.start();
    while (!condicion()) {
        if (reloj.elapsed() > ms) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

// A fixed byte pattern, the same on every call, e.g. byte 0 is 0 and byte 1 is 7919 % 251 = 138,
// so a download that loses or reorders data will not match.
QByteArray bytes(int n) {
    QByteArray b(n, '\0');
    for (int i = 0; i < n; ++i) b[i] = static_cast<char>((static_cast<unsigned>(i) * 7919u) % 251u);
    return b;
}

// Lowercase hex; one test passes it uppercased to show the comparison ignores case.
QString sha256(const QByteArray& d) {
    return QString::fromLatin1(QCryptographicHash::hash(d, QCryptographicHash::Sha256).toHex());
}

// SetUp points update checks and downloads at the local server and the temporary folder; TearDown
// restores the settings saved before. `m_anterior` is declared first, so it is captured before
// anything is changed.
class Actualizacion : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_srv.iniciado()) << m_srv.error().toStdString();
        instalar_destino_actualizaciones(m_srv.destino(m_descargas.path()));
    }
    void TearDown() override { instalar_destino_actualizaciones(m_anterior); }

    InfoActualizacion info(const QString& ruta, const QString& hash = {}) const {
        // Version "2.0.0", which also names the downloaded installer; an empty hash is passed on
        // as it stands.
        return {QStringLiteral("2.0.0"), m_srv.url(ruta), hash, {}};
    }
    QString instalador() const {
        return QDir(m_descargas.path()).absoluteFilePath(QStringLiteral("Tessivo_Setup_2.0.0.exe"));
    }

    const DestinoActualizaciones m_anterior = destino_actualizaciones();
    ServidorHTTPS m_srv;
    QTemporaryDir m_descargas;
};

QByteArray leer(const QString& ruta) {
    QFile f(ruta);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

TEST_F(Actualizacion, ElWorkerDeBusquedaDaLaActualizacionOAusenteAnteCualquierFallo) {
    // The worker's signal reaches the lambda queued, since `w` lives in this thread while `run`
    // emits from its own, so events must run; the extra processEvents gives a second emission the
    // chance to show up and break the count of 1.
    auto buscar = [](const QString& version) {
        WorkerBuscarActualizacion w(version);
        std::vector<std::optional<InfoActualizacion>> respuestas;
        QObject::connect(&w, &WorkerBuscarActualizacion::terminado, &w,
                         [&](const std::optional<InfoActualizacion>& i) { respuestas.push_back(i); });
        w.start();
        EXPECT_TRUE(esperar([&] { return w.isFinished() && !respuestas.empty(); }));
        QApplication::processEvents();
        EXPECT_EQ(respuestas.size(), 1u);
        return respuestas.empty() ? std::nullopt : respuestas.front();
    };
    m_srv.fijar(QStringLiteral("/update.json"),
                RutaHTTP::con(manifiesto(QStringLiteral("1.8"), m_srv.url(QStringLiteral("/s.exe")))));
    // The manifest offers 1.8: a 1.7.3 installation sees it, a 1.8 installation gets nothing, and
    // an HTTP 500 also gets nothing instead of an error.
    const auto hay = buscar(QStringLiteral("1.7.3"));
    ASSERT_TRUE(hay);
    EXPECT_EQ(hay->version, QStringLiteral("1.8"));
    EXPECT_FALSE(buscar(QStringLiteral("1.8")));
    m_srv.fijar(QStringLiteral("/update.json"), RutaHTTP::con("oops", 500));
    EXPECT_FALSE(buscar(QStringLiteral("1.7.3")));
}

TEST_F(Actualizacion, ElWorkerDeDescargaInformaCadaBloqueYTerminaOFallaUnaSolaVez) {
    const QByteArray datos = bytes(600000);
    m_srv.fijar(QStringLiteral("/s.exe"), RutaHTTP::con(datos).sin_largo());
    // Both rounds download to the same installer path, so the second round, with the wrong digest,
    // shows that a failed check leaves the earlier good file in place.
    for (const bool hash_bueno : {true, false}) {
        WorkerDescargarActualizacion w(info(QStringLiteral("/s.exe"), hash_bueno ? sha256(datos) : sha256("otra")));
        std::vector<std::pair<qint64, qint64>> avances;
        QStringList terminados, fallos;
        QObject::connect(&w, &WorkerDescargarActualizacion::progreso, &w,
                         [&](qint64 e, qint64 t) { avances.emplace_back(e, t); });
        QObject::connect(&w, &WorkerDescargarActualizacion::terminado, &w, [&](const QString& r) { terminados << r; });
        QObject::connect(&w, &WorkerDescargarActualizacion::fallo, &w, [&](const QString& m) { fallos << m; });
        w.start();
        ASSERT_TRUE(esperar([&] { return w.isFinished(); }));
        QApplication::processEvents();
        // Without a length every report carries a total of 0.
        const std::vector<std::pair<qint64, qint64>> esperados{{262144, 0}, {524288, 0}, {600000, 0}};
        EXPECT_EQ(avances, esperados);
        if (hash_bueno) {
            EXPECT_EQ(terminados, QStringList{instalador()});
            EXPECT_TRUE(fallos.isEmpty());
            EXPECT_EQ(leer(instalador()), datos);
        } else {
            EXPECT_TRUE(terminados.isEmpty());
            EXPECT_EQ(
                fallos,
                QStringList{QStringLiteral("El instalador descargado no coincide con el hash esperado (SHA-256).")});
            // The good installer of the first round stays as it was.
            EXPECT_EQ(leer(instalador()), datos);
        }
    }
}

TEST_F(Actualizacion, DestruirUnWorkerEnMarchaAbandonaLaRedYEsperaAlHilo) {
    // The download trickles in small slow chunks and the manifest address never answers, so after
    // 500 ms both workers are still inside a network request when they are deleted.
    m_srv.fijar(QStringLiteral("/lento.exe"), RutaHTTP::con(bytes(200000)).a_trozos(500, 200));
    m_srv.fijar(QStringLiteral("/update.json"), RutaHTTP::muda());
    auto* descarga = new WorkerDescargarActualizacion(info(QStringLiteral("/lento.exe")));
    auto* busqueda = new WorkerBuscarActualizacion(QStringLiteral("1.0"));
    descarga->start();
    busqueda->start();
    QThread::msleep(500);
    ASSERT_TRUE(descarga->isRunning());
    ASSERT_TRUE(busqueda->isRunning());
    QElapsedTimer reloj;
    reloj.start();
    delete descarga;  // must not be "destroyed while thread is still running"
    delete busqueda;
    // Deleting must abort the requests and join both threads well within 3 s rather than wait for
    // the transfers.
    EXPECT_LT(reloj.elapsed(), 3000);
}

TEST_F(Actualizacion, ElDialogoOfreceDescargaYMuestraDondeQuedoElInstalador) {
    prueba::EscritorioPrueba escritorio;
    const QByteArray datos = bytes(600000);
    m_srv.fijar(QStringLiteral("/s.exe"), RutaHTTP::con(datos).a_trozos(65536, 30));
    DialogoActualizacionDisponible d(info(QStringLiteral("/s.exe"), sha256(datos).toUpper()));
    d.show();
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Actualización disponible"));
    EXPECT_GE(d.minimumWidth(), 420);
    EXPECT_EQ(d.titulo()->text(), QStringLiteral("Hay una nueva versión disponible: 2.0.0"));
    EXPECT_EQ(
        d.texto_estado()->text(),
        QStringLiteral("Descargue aquí el instalador. Cuando termine la descarga, cierre el programa y ejecute el "
                       "instalador para actualizar."));
    EXPECT_FALSE(d.barra()->isVisible());
    EXPECT_EQ(d.boton()->text(), QStringLiteral("Descargar"));
    EXPECT_EQ(d.boton()->objectName(), QStringLiteral("Primario"));
    EXPECT_EQ(d.boton_mas_tarde()->text(), QStringLiteral("Más tarde"));

    d.boton()->click();
    EXPECT_FALSE(d.boton()->isEnabled());
    EXPECT_EQ(d.boton()->text(), QStringLiteral("Descargando…"));
    EXPECT_TRUE(d.barra()->isVisible());
    EXPECT_EQ(d.texto_estado()->text(), QStringLiteral("Descargando instalador…"));
    std::vector<int> valores;
    // Connected after the click, so only values from the download are recorded and the first is
    // the first progress report.
    QObject::connect(d.barra(), &QProgressBar::valueChanged, &d, [&](int v) { valores.push_back(v); });

    ASSERT_TRUE(esperar([&] { return d.estado() == DialogoActualizacionDisponible::Estado::DESCARGADA; }))
        << d.texto_estado()->text().toStdString();
    EXPECT_EQ(
        d.texto_estado()->text(),
        QStringLiteral("Instalador descargado en:\n%1\n\nCierre el programa y ejecute el instalador para actualizar.")
            .arg(QDir::toNativeSeparators(instalador())));
    EXPECT_EQ(leer(instalador()), datos);
    // 262144 of 600000 bytes is 43 %, truncated.
    ASSERT_FALSE(valores.empty());
    EXPECT_EQ(valores.front(), 43);
    EXPECT_EQ(d.barra()->value(), 100);
    EXPECT_TRUE(d.boton()->isEnabled());
    EXPECT_EQ(d.boton()->text(), QStringLiteral("Abrir carpeta"));

    d.boton()->click();
    // The test desktop records each address it is asked to open instead of opening it.
    ASSERT_EQ(escritorio.abiertas.size(), 1);
    EXPECT_EQ(escritorio.abiertas[0], QUrl::fromLocalFile(m_descargas.path()));
    EXPECT_EQ(d.estado(), DialogoActualizacionDisponible::Estado::DESCARGADA);  // no second download
}

TEST_F(Actualizacion, SinLongitudLaBarraQuedaOcupadaDuranteTodaLaDescarga) {
    m_srv.fijar(QStringLiteral("/s.exe"), RutaHTTP::con(bytes(800000)).sin_largo().a_trozos(65536, 20));
    DialogoActualizacionDisponible d(info(QStringLiteral("/s.exe")));
    d.show();
    d.boton()->click();
    // The worker is created as a child of the dialog on the click, which is why findChild finds
    // it.
    auto* worker = d.findChild<WorkerDescargarActualizacion*>();
    ASSERT_NE(worker, nullptr);
    std::vector<std::pair<qint64, int>> vistos;  // total reported, bar maximum once painted
    QObject::connect(worker, &WorkerDescargarActualizacion::progreso, &d,
                     [&](qint64, qint64 total) { vistos.emplace_back(total, d.barra()->maximum()); });
    ASSERT_TRUE(esperar([&] { return d.estado() == DialogoActualizacionDisponible::Estado::DESCARGADA; }));
    // 800000 bytes report at 262144, 524288, 786432 and 800000, four reports, each with total 0
    // because no length is sent.
    ASSERT_EQ(vistos.size(), 4u);
    for (const auto& [total, maximo] : vistos) {
        EXPECT_EQ(total, 0);
        EXPECT_EQ(maximo, 0);  // busy form
    }
}

// Three attempts on one dialog: an HTTP 500, then 1000 bytes whose digest is not the expected one,
// then the right data; "Reintentar" must start a fresh download each time.
TEST_F(Actualizacion, TrasUnFalloReintentarDescargaOtraVezAlMismoArchivo) {
    const QByteArray datos = bytes(300000);
    m_srv.fijar(QStringLiteral("/s.exe"), RutaHTTP::con("fallo", 500));
    DialogoActualizacionDisponible d(info(QStringLiteral("/s.exe"), sha256(datos)));
    d.show();
    d.boton()->click();
    ASSERT_TRUE(esperar([&] { return d.estado() == DialogoActualizacionDisponible::Estado::FALLIDA; }));
    EXPECT_EQ(d.texto_estado()->text(),
              QStringLiteral("No se pudo descargar la actualización:\nEl servidor respondió con el estado HTTP 500."));
    EXPECT_EQ(d.boton()->text(), QStringLiteral("Reintentar"));
    EXPECT_TRUE(d.boton()->isEnabled());

    // A wrong digest: the file is removed and the message says why.
    m_srv.fijar(QStringLiteral("/s.exe"), RutaHTTP::con(bytes(1000)));
    d.boton()->click();
    EXPECT_EQ(d.boton()->text(), QStringLiteral("Descargando…"));
    ASSERT_TRUE(esperar([&] { return d.estado() == DialogoActualizacionDisponible::Estado::FALLIDA; }));
    EXPECT_EQ(d.texto_estado()->text(),
              QStringLiteral("No se pudo descargar la actualización:\nEl instalador descargado "
                             "no coincide con el hash esperado (SHA-256)."));
    // After a digest mismatch, with no earlier good file, the downloaded file is deleted.
    EXPECT_FALSE(QFile::exists(instalador()));

    m_srv.fijar(QStringLiteral("/s.exe"), RutaHTTP::con(datos));
    d.boton()->click();
    ASSERT_TRUE(esperar([&] { return d.estado() == DialogoActualizacionDisponible::Estado::DESCARGADA; }));
    EXPECT_EQ(d.ruta_descargada(), instalador());
    EXPECT_EQ(leer(instalador()), datos);
}

TEST_F(Actualizacion, MasTardeCierraPeroLaDescargaSigueYElDialogoSeVaAlTerminar) {
    const QByteArray datos = bytes(300000);
    m_srv.fijar(QStringLiteral("/s.exe"), RutaHTTP::con(datos).a_trozos(20000, 40));
    QWidget ventana;
    QPointer<DialogoActualizacionDisponible> abierto;
    // `abrir` runs the dialog modally, so this timer fires inside its loop: it starts the download
    // and then presses "Más tarde". If no modal dialog is found, `abierto` stays null and the next
    // assertion fails.
    QTimer::singleShot(0, &ventana, [&] {
        abierto = qobject_cast<DialogoActualizacionDisponible*>(QApplication::activeModalWidget());
        if (!abierto) return;
        abierto->boton()->click();
        abierto->boton_mas_tarde()->click();
    });
    DialogoActualizacionDisponible::abrir(info(QStringLiteral("/s.exe"), sha256(datos)), &ventana);
    ASSERT_FALSE(abierto.isNull());
    EXPECT_FALSE(abierto->isVisible());
    EXPECT_TRUE(abierto->descargando());
    // After `abrir` returns, the hidden dialog keeps downloading and deletes itself once done,
    // which turns the QPointer null.
    ASSERT_TRUE(esperar([&] { return abierto.isNull(); }));
    EXPECT_EQ(leer(instalador()), datos);
}
