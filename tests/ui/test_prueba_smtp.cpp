// The SMTP connection test on its worker thread, against the local SMTP peer.
#include "app/ui/trabajadores/prueba_smtp.h"
#include "tests/support/servidor_smtp.h"

#include <QApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace tessivo;
using tessivo::pruebas::OpcionesServidorSMTP;
using tessivo::pruebas::ServidorSMTP;

namespace {

// Runs the worker on its own thread, trusting only the local peer's CA certificates. It waits up
// to 30 s for terminado and 5 s more for the thread to end. processEvents then delivers anything
// still queued, so a second terminado would be counted. With no signal at all it returns false
// with an empty text.
std::pair<bool, QString> probar(const ServidorSMTP& srv, const ConfigSMTP& config, const QString& password) {
    ui::WorkerPruebaSMTP w(config, password);
    w.confiar_solo_en(srv.certificados_ca());
    QSignalSpy fin(&w, &ui::WorkerPruebaSMTP::terminado);
    w.start();
    EXPECT_TRUE(fin.wait(30000));
    EXPECT_TRUE(w.wait(5000));
    QApplication::processEvents();
    EXPECT_EQ(fin.size(), 1);  // exactly one terminal signal
    if (fin.isEmpty()) return {};
    // terminado carries the outcome as its first argument and the message as its second.
    return {fin[0][0].toBool(), fin[0][1].toString()};
}

}  // namespace

TEST(PruebaSMTP, TerminaUnaVezConElResultadoDeLaConexion) {
    OpcionesServidorSMTP o;
    ServidorSMTP srv(o);
    ASSERT_TRUE(srv.iniciado()) << srv.error().toStdString();
    const ConfigSMTP c = srv.config(ServidorSMTP::Modo::STARTTLS);
    const auto [ok, texto] = probar(srv, c, o.password);
    EXPECT_TRUE(ok) << texto.toStdString();
    EXPECT_EQ(texto, QStringLiteral("Conexión correcta con 127.0.0.1:%1 (STARTTLS).").arg(c.puerto));

    // The same peer and settings with a wrong password must fail, still with a message to show.
    const auto [ok_mal, texto_mal] = probar(srv, c, QStringLiteral("equivocada"));
    EXPECT_FALSE(ok_mal);
    EXPECT_FALSE(texto_mal.isEmpty());
}

TEST(PruebaSMTP, UnFalloInesperadoDelServidorLlegaComoErrorInesperado) {
    OpcionesServidorSMTP o;
    // With noop_falla set, the run must end under the "Error inesperado: " prefix and keep the
    // server's 451 in the text, not read as a plain rejection.
    o.noop_falla = true;
    ServidorSMTP srv(o);
    ASSERT_TRUE(srv.iniciado()) << srv.error().toStdString();
    const auto [ok, texto] = probar(srv, srv.config(ServidorSMTP::Modo::SSL), o.password);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(texto.startsWith(QStringLiteral("Error inesperado: "))) << texto.toStdString();
    EXPECT_TRUE(texto.contains(QStringLiteral("451"))) << texto.toStdString();
}
