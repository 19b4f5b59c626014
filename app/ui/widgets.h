#pragma once
// The small kit every screen is built from: screen header, card, message
// strip, metric, pill and a label whose height follows its wrapped text.
#include "app/branding.h"
#include "app/domain.h"

#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QVariant>
#include <QWidget>
#include <optional>

class QDialogButtonBox;
class QHBoxLayout;
class QLayout;
class QVBoxLayout;

namespace tessivo::ui {

// Marks a screen's search field: Ctrl+F in the main window goes to the first
// visible one of the screen shown.
inline constexpr const char* PROPIEDAD_BUSQUEDA = "busqueda";

// Header of a screen: title and subtitle on the left, an action row on the right.
class EncabezadoVista : public QWidget {
    Q_OBJECT
public:
    explicit EncabezadoVista(const QString& titulo, const QString& subtitulo = {}, QWidget* parent = nullptr);

    // Appends a widget (usually a button) to the action row and returns it.
    template <class W>
    W* agregar_accion(W* widget) {
        agregar_accion_widget(widget);
        return widget;
    }
    // Shows the subtitle only while it has text.
    void fijar_subtitulo(const QString& texto);

    QLabel* titulo() const { return m_titulo; }
    QLabel* subtitulo() const { return m_subtitulo; }
    QHBoxLayout* acciones() const { return m_acciones; }

private:
    void agregar_accion_widget(QWidget* widget);

    QLabel* m_titulo;
    QLabel* m_subtitulo;
    QHBoxLayout* m_acciones;
};

// A white card with an optional title and a vertical layout.
class Tarjeta : public QFrame {
    Q_OBJECT
public:
    explicit Tarjeta(const QString& titulo = {}, QWidget* parent = nullptr);

    template <class W>
    W* agregar(W* widget, int estiramiento = 0) {
        agregar_widget(widget, estiramiento);
        return widget;
    }
    void agregar_layout(QLayout* layout);

    QVBoxLayout* columna() const { return m_columna; }
    QLabel* titulo() const { return m_titulo; }  // null without a title

private:
    void agregar_widget(QWidget* widget, int estiramiento);

    QVBoxLayout* m_columna;
    QLabel* m_titulo = nullptr;
};

// Kind of a message strip; its text ("Info", "Aviso", "Error", "Exito") is
// the object name the style sheet colours, on a strip or any other frame.
enum class TipoMensaje { INFO, AVISO, ERROR, EXITO };
QString texto(TipoMensaje x);
std::optional<TipoMensaje> tipo_mensaje_desde_texto(QStringView s);

// One-paragraph coloured strip, named after its kind; it is visible only
// while it holds text.
class Mensaje : public QLabel {
    Q_OBJECT
public:
    explicit Mensaje(const QString& texto = {}, TipoMensaje tipo = TipoMensaje::INFO, QWidget* parent = nullptr);

    void mostrar(const QString& texto, TipoMensaje tipo = TipoMensaje::INFO);
    void ocultar();
    TipoMensaje tipo() const { return m_tipo; }

private:
    void fijar_tipo(TipoMensaje tipo);

    TipoMensaje m_tipo = TipoMensaje::INFO;
};

// A big number above a caption, on a card.
class Metrica : public QFrame {
    Q_OBJECT
public:
    explicit Metrica(const QString& leyenda, const QString& valor = QStringLiteral("0"),
                     const QColor& color = QColor(QString::fromLatin1(branding::VINO)), QWidget* parent = nullptr);

    // Shows the value's text form.
    void fijar(const QVariant& valor);

    QLabel* valor() const { return m_valor; }
    QLabel* leyenda() const { return m_leyenda; }

private:
    QLabel* m_valor;
    QLabel* m_leyenda;
};

// A small coloured label.
class Pildora : public QLabel {
    Q_OBJECT
public:
    explicit Pildora(const QString& texto = {}, const QColor& color = QColor(QString::fromLatin1(branding::TURQUESA)),
                     QWidget* parent = nullptr);

    void fijar_color(const QColor& color);
    QColor color() const { return m_color; }

    // A pill with the traffic light's text and colour.
    static Pildora* de_semaforo(Semaforo valor, QWidget* parent = nullptr);

private:
    QColor m_color;
};

// A word-wrapping label whose minimum height follows the height its text needs
// at its current width, so that a long text inside a scroll area is not cut
// to one line. Use its own setText (QLabel's is not virtual).
class EtiquetaFluida : public QLabel {
    Q_OBJECT
public:
    explicit EtiquetaFluida(const QString& texto = {}, QWidget* parent = nullptr);

    void setText(const QString& texto);

protected:
    void resizeEvent(QResizeEvent* evento) override;
    void changeEvent(QEvent* evento) override;

private:
    void ajustar_alto();
    bool m_ajustando = false;
};

// Marks the widget's size policy as height-for-width and returns it.
QWidget* ajustar_alto_al_texto_widget(QWidget* widget);
template <class W>
W* ajustar_alto_al_texto(W* widget) {
    ajustar_alto_al_texto_widget(widget);
    return widget;
}

// After a change of object name or of a dynamic property the style sheet only
// applies once the widget is polished again.
void repulir(QWidget* widget);

// Takes the platform style's pictures (a floppy disk, a cross) off the
// standard buttons of a dialog: they clash with the flat look of the rest.
void sin_iconos(QDialogButtonBox* botones);

// A 1-pixel horizontal rule in the border colour.
QFrame* separador(QWidget* parent = nullptr);

// A word-wrapped label in the secondary text colour.
QLabel* etiqueta_suave(const QString& texto, QWidget* parent = nullptr);

}  // namespace tessivo::ui
