#pragma once
// The developer's credit: the seal at the foot of the sidebar, the about
// dialog and the opening of the developer's website.
#include <QDialog>
#include <QFrame>
#include <QString>

class QLabel;

namespace tessivo::ui {

// Opens the developer's website in the default browser.
void abrir_sitio();

// The developer's logo at `alto` pixels: the first logo file found in
// resources/iconos that loads, else the typographic logo (short brand in bold
// and the descriptor words smaller, in the developer's blue). Looks in
// `carpeta_iconos` when given (tests).
QLabel* logotipo(int alto, QWidget* parent = nullptr, const QString& carpeta_iconos = {});

class SelloQuorvex : public QFrame {
    Q_OBJECT
public:
    explicit SelloQuorvex(QWidget* parent = nullptr);

    QFrame* tarjeta_logo() const { return m_tarjeta; }
    QLabel* enlace() const { return m_enlace; }

protected:
    void enterEvent(QEnterEvent* evento) override;
    void leaveEvent(QEvent* evento) override;
    void mouseReleaseEvent(QMouseEvent* evento) override;

private:
    void resaltar(bool si);

    QFrame* m_tarjeta;
    QLabel* m_enlace;
};

class DialogoAcercaDe : public QDialog {
    Q_OBJECT
public:
    explicit DialogoAcercaDe(QWidget* parent);
};

}  // namespace tessivo::ui
