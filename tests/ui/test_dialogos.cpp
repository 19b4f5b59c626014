// The program's own question boxes, as Qt shows them: the verbs the program
// names, and Qt's standard buttons in Spanish.
#include "app/ui/dialogos.h"
#include "app/ui/traducciones.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <memory>

#include <gtest/gtest.h>

using namespace tessivo::ui;

namespace {

// Filled in by the timer callback while the dialog is open, and read by the test once preguntar
// returns. It holds the button texts without mnemonics and the text of the default button.
struct Respuesta {
    QStringList textos;
    QString defecto;
};

}  // namespace

TEST(Dialogos, LasPreguntasNombranLoQueHacenYQtHablaEspanol) {
    // Without the Qt translation loaded, the plain question would show untranslated standard
    // buttons, and the "Sí"/"No" case would fail.
    ASSERT_TRUE(instalar_traducciones_qt(*QCoreApplication::instance()))
        << "Falta qtbase_es.qm (paquete qt6-translations-l10n)";
    Dialogos reales;
    struct Caso {
        const char* titulo;
        Botones botones;
        QStringList esperados;
        QString pulsar;
        bool respuesta;
    };
    // The last entry of each esperados list is also the expected default button, which the final
    // check relies on.
    const Caso casos[] = {
        // The batch's confirmation says what Yes does, and Cancel is the default.
        {"Confirmar envío",
         {QStringLiteral("Enviar"), QStringLiteral("Cancelar")},
         {"Enviar", "Cancelar"},
         "Enviar",
         true},
        {"Confirmar envío",
         {QStringLiteral("Enviar"), QStringLiteral("Cancelar")},
         {"Enviar", "Cancelar"},
         "Cancelar",
         false},
        // Without verbs, Qt's own buttons, translated.
        {"Pregunta", {}, {"Sí", "No"}, "Sí", true},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.pulsar.toStdString());
        auto r = std::make_shared<Respuesta>();
        // A zero-delay shot runs once preguntar's modal loop is processing events, so the box is
        // the active modal widget by then.
        QTimer::singleShot(0, [r, pulsar = c.pulsar] {
            auto* caja = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!caja) return;
            QAbstractButton* elegido = nullptr;
            for (QAbstractButton* b : caja->buttons()) {
                // Strips '&' mnemonic markers so the text compares equal to the plain label, e.g.
                // "&Sí" becomes "Sí".
                const QString texto = b->text().remove(QLatin1Char('&'));
                r->textos << texto;
                if (texto == pulsar) elegido = b;
            }
            if (caja->defaultButton()) r->defecto = caja->defaultButton()->text().remove(QLatin1Char('&'));
            // If no label matches, rejecting still closes the box, so preguntar returns instead of
            // blocking the test.
            if (elegido)
                elegido->click();
            else
                caja->reject();
        });
        const bool si =
            reales.preguntar(nullptr, QString::fromUtf8(c.titulo), QStringLiteral("¿Continuar?"), c.botones);
        // Both lists are sorted, so only the set of buttons is checked, not the order Qt lays them
        // out in.
        QStringList vistos = r->textos;
        vistos.sort();
        QStringList esperados = c.esperados;
        esperados.sort();
        EXPECT_EQ(vistos, esperados);
        EXPECT_EQ(si, c.respuesta);
        // A question defaults to its safe answer.
        EXPECT_EQ(r->defecto, c.esperados.last());
    }
}
