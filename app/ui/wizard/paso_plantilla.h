#pragma once
// Step 1 of the send wizard: the template, chosen from a searchable list and
// previewed with the example values of the standard variables.
#include "app/data/modelos.h"

#include <QWidget>
#include <optional>

class QLabel;
class QLineEdit;
class QListWidget;

namespace tessivo::ui {

class Mensaje;
class VisorSeguro;

class PasoPlantilla : public QWidget {
    Q_OBJECT
public:
    explicit PasoPlantilla(QWidget* parent = nullptr);

    bool completo() const { return m_plantilla.has_value(); }
    // The chosen template as it was read when chosen; absent when none.
    const std::optional<Plantilla>& plantilla() const { return m_plantilla; }

    // Items carry the template ids under Qt::UserRole.
    QListWidget* lista() const { return m_lista; }
    QLineEdit* buscador() const { return m_buscador; }
    QLabel* asunto() const { return m_asunto; }
    QLabel* documentos() const { return m_documentos; }
    VisorSeguro* visor() const { return m_visor; }
    Mensaje* mensaje() const { return m_mensaje; }

public Q_SLOTS:
    // Lists the templates matching the search text; drops the choice.
    void recargar();

Q_SIGNALS:
    void cambio();

private:
    void elegir();

    QLineEdit* m_buscador;
    QListWidget* m_lista;
    QLabel* m_asunto;
    QLabel* m_documentos;
    VisorSeguro* m_visor;
    Mensaje* m_mensaje;
    std::optional<Plantilla> m_plantilla;
};

}  // namespace tessivo::ui
