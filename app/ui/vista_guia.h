#pragma once
// The user guide shown inside the program: an index of sections, a search
// box and a viewer.
#include <QString>
#include <QWidget>
#include <vector>

class QLineEdit;
class QListWidget;
class QTextBrowser;

namespace tessivo::ui {

class Mensaje;

struct SeccionGuia {
    QString titulo;
    QString html;  // paragraphs, lists, bold, italics and code spans
};

// The guide's sections, in order.
const std::vector<SeccionGuia>& secciones_guia();

class VistaGuia : public QWidget {
    Q_OBJECT
public:
    explicit VistaGuia(QWidget* parent = nullptr);

    QLineEdit* buscador() const { return m_buscador; }
    QListWidget* indice() const { return m_indice; }
    QTextBrowser* visor() const { return m_visor; }
    Mensaje* mensaje() const { return m_mensaje; }

public Q_SLOTS:
    // The guide is static: nothing to read again.
    void recargar() {}

Q_SIGNALS:
    void ir_a(const QString& clave);

private:
    void mostrar_seccion(int fila);
    void buscar(const QString& texto);

    QLineEdit* m_buscador;
    QListWidget* m_indice;
    QTextBrowser* m_visor;
    Mensaje* m_mensaje;
};

}  // namespace tessivo::ui
