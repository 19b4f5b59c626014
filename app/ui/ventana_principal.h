#pragma once
// The program's main window: the wine-coloured sidebar on the left and the
// stack of screens on the right.
#include <QFrame>
#include <QMainWindow>

class QLabel;
class QStackedWidget;
class QVBoxLayout;

namespace tessivo::ui {

// Sidebar: program title, firm name and, at the foot, the program version.
class BarraLateral : public QFrame {
    Q_OBJECT
public:
    explicit BarraLateral(QWidget* parent = nullptr);

    QVBoxLayout* columna() const { return m_columna; }

private:
    QVBoxLayout* m_columna;
};

class VentanaPrincipal : public QMainWindow {
    Q_OBJECT
public:
    explicit VentanaPrincipal(QWidget* parent = nullptr);

    BarraLateral* barra_lateral() const { return m_barra; }
    QStackedWidget* pila() const { return m_pila; }

private:
    BarraLateral* m_barra;
    QStackedWidget* m_pila;
};

} // namespace tessivo::ui
