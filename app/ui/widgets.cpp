/*
 * Supplies the shared building blocks of the screens: a header with an action row, a titled card,
 * a message strip, a metric, a pill, a label that grows with its wrapped text, and small helpers.
 * Colours reach the widgets in two ways: message strips, cards and pills get object names that the
 * application style sheet colours, while metrics, pills, rules and soft labels set inline style
 * sheets from branding constants. Message strips that change kind must be repolished so the new
 * name takes effect.
 */
#include "app/ui/widgets.h"

#include "app/ui/tema.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QStyle>
#include <QVBoxLayout>

namespace tessivo::ui {

namespace {

// Turns a branding colour constant, a Latin-1 C string, into text for a style sheet.
QString hex(const char* color) { return QString::fromLatin1(color); }

}  // namespace

void repulir(QWidget* w) {
    // Unpolishing first drops the rules matched for the old object name or property, so polishing
    // matches them anew.
    w->style()->unpolish(w);
    w->style()->polish(w);
    w->update();
}

// ---------------------------------------------------------------- EncabezadoVista

EncabezadoVista::EncabezadoVista(const QString& titulo, const QString& subtitulo, QWidget* parent) : QWidget(parent) {
    auto* fila = new QHBoxLayout(this);
    fila->setContentsMargins(0, 0, 0, 0);

    auto* textos = new QVBoxLayout;
    textos->setSpacing(2);
    m_titulo = new QLabel(titulo, this);
    m_titulo->setObjectName(QStringLiteral("TituloVista"));
    m_subtitulo = new QLabel(this);
    m_subtitulo->setObjectName(QStringLiteral("SubtituloVista"));
    m_subtitulo->setWordWrap(true);
    textos->addWidget(m_titulo);
    textos->addWidget(m_subtitulo);
    // The text column takes all spare width (stretch 1), so the actions stay compact at the right
    // edge.
    fila->addLayout(textos, 1);

    m_acciones = new QHBoxLayout;
    m_acciones->setSpacing(8);
    fila->addLayout(m_acciones, 0);

    // Called last so that an empty subtitle starts hidden.
    fijar_subtitulo(subtitulo);
}

void EncabezadoVista::fijar_subtitulo(const QString& texto) {
    m_subtitulo->setText(texto);
    m_subtitulo->setVisible(!texto.isEmpty());
}

void EncabezadoVista::agregar_accion_widget(QWidget* widget) { m_acciones->addWidget(widget); }

// ---------------------------------------------------------------- Tarjeta

Tarjeta::Tarjeta(const QString& titulo, QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("Tarjeta"));
    m_columna = new QVBoxLayout(this);
    m_columna->setContentsMargins(16, 14, 16, 14);
    m_columna->setSpacing(10);
    // Without a title no label is made, and m_titulo stays null.
    if (!titulo.isEmpty()) {
        m_titulo = new QLabel(titulo, this);
        m_titulo->setObjectName(QStringLiteral("TituloTarjeta"));
        m_columna->addWidget(m_titulo);
    }
}

void Tarjeta::agregar_widget(QWidget* widget, int estiramiento) { m_columna->addWidget(widget, estiramiento); }

void Tarjeta::agregar_layout(QLayout* layout) { m_columna->addLayout(layout); }

// ---------------------------------------------------------------- Mensaje

QString texto(TipoMensaje x) {
    switch (x) {
    case TipoMensaje::INFO: return QStringLiteral("Info");
    case TipoMensaje::AVISO: return QStringLiteral("Aviso");
    case TipoMensaje::ERROR: return QStringLiteral("Error");
    case TipoMensaje::EXITO: return QStringLiteral("Exito");
    }
    // Reached only for a value outside the four enumerators; gives an empty name.
    return {};
}

std::optional<TipoMensaje> tipo_mensaje_desde_texto(QStringView s) {
    for (TipoMensaje t : {TipoMensaje::INFO, TipoMensaje::AVISO, TipoMensaje::ERROR, TipoMensaje::EXITO})
        if (s == texto(t)) return t;
    return std::nullopt;
}

Mensaje::Mensaje(const QString& texto, TipoMensaje tipo, QWidget* parent) : QLabel(texto, parent) {
    // Its texts come from outside too (a server's reply, the sign-in's error
    // fields): shown as they are, never as markup.
    setTextFormat(Qt::PlainText);
    fijar_tipo(tipo);
    setWordWrap(true);
    // Only hide here: showing a widget that has no parent yet would open it
    // as a window of its own; a child is shown with its parent anyway.
    if (texto.isEmpty()) hide();
}

void Mensaje::fijar_tipo(TipoMensaje tipo) {
    m_tipo = tipo;
    // Only sets the name; mostrar repolishes afterwards so the new colours show.
    setObjectName(ui::texto(tipo));
}

void Mensaje::mostrar(const QString& texto, TipoMensaje tipo) {
    fijar_tipo(tipo);
    setText(texto);
    // Empty text hides the strip, so mostrar with an empty string works like ocultar.
    setVisible(!texto.isEmpty());
    repulir(this);
}

void Mensaje::ocultar() {
    clear();
    hide();
}

// ---------------------------------------------------------------- Metrica

Metrica::Metrica(const QString& leyenda, const QString& valor, const QColor& color, QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("Tarjeta"));
    auto* columna = new QVBoxLayout(this);
    columna->setContentsMargins(14, 10, 14, 10);
    columna->setSpacing(1);
    m_valor = new QLabel(valor, this);
    m_valor->setStyleSheet(QStringLiteral("font-size: 25px; font-weight: 700; color: %1; background: transparent;")
                               .arg(tema::color_texto(color).name()));
    m_leyenda = new QLabel(leyenda, this);
    m_leyenda->setStyleSheet(
        QStringLiteral("font-size: 11.5px; color: %1; background: transparent;").arg(hex(branding::TEXTO_SUAVE)));
    columna->addWidget(m_valor);
    columna->addWidget(m_leyenda);
}

void Metrica::fijar(const QVariant& valor) { m_valor->setText(valor.toString()); }

// ---------------------------------------------------------------- Pildora

Pildora::Pildora(const QString& texto, const QColor& color, QWidget* parent) : QLabel(texto, parent) {
    setObjectName(QStringLiteral("Pildora"));
    setAlignment(Qt::AlignCenter);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    fijar_color(color);
}

void Pildora::fijar_color(const QColor& color) {
    m_color = color;
    // The fill is derived from the requested colour, the text colour is chosen against that fill,
    // and the border is the fill darkened by factor 112.
    const QColor relleno = tema::relleno_con_texto(color);
    setStyleSheet(QStringLiteral("background: %1; color: %2; border: 1px solid %3;")
                      .arg(relleno.name(), tema::texto_sobre(relleno).name(), relleno.darker(112).name()));
}

Pildora* Pildora::de_semaforo(Semaforo valor, QWidget* parent) {
    return new Pildora(QString::fromUtf8(branding::TEXTO_SEMAFORO(valor)), QColor(hex(branding::COLOR_SEMAFORO(valor))),
                       parent);
}

// ---------------------------------------------------------------- EtiquetaFluida

EtiquetaFluida::EtiquetaFluida(const QString& texto, QWidget* parent) : QLabel(texto, parent) {
    setWordWrap(true);
    QSizePolicy politica(QSizePolicy::Preferred, QSizePolicy::Minimum);
    // Minimum vertical policy plus height-for-width lets layouts give the label more height as its
    // text wraps onto more lines.
    politica.setHeightForWidth(true);
    setSizePolicy(politica);
}

void EtiquetaFluida::setText(const QString& texto) {
    QLabel::setText(texto);
    ajustar_alto();
}

void EtiquetaFluida::resizeEvent(QResizeEvent* evento) {
    QLabel::resizeEvent(evento);
    ajustar_alto();
}

void EtiquetaFluida::changeEvent(QEvent* evento) {
    QLabel::changeEvent(evento);
    // A new font or style sheet changes how much height the text needs.
    if (evento->type() == QEvent::FontChange || evento->type() == QEvent::StyleChange) ajustar_alto();
}

void EtiquetaFluida::ajustar_alto() {
    const int ancho = width();
    // A zero width means no layout has happened yet; the flag stops re-entry when setMinimumHeight
    // resizes the label and its resizeEvent comes back here.
    if (ancho <= 0 || m_ajustando) return;
    m_ajustando = true;
    // QLabel never reports less than its minimum height, so the need of the
    // text is measured without it; otherwise the label could only grow.
    const int previo = minimumHeight();
    if (previo > 0) setMinimumHeight(0);
    const int alto = heightForWidth(ancho);
    // If the label needs 48 pixels at 300 wide and later 24 at 600, the minimum falls from 48 to
    // 24; a non-positive measure keeps the previous minimum.
    setMinimumHeight(alto > 0 ? alto : previo);
    m_ajustando = false;
}

// ---------------------------------------------------------------- helpers

QWidget* ajustar_alto_al_texto_widget(QWidget* widget) {
    QSizePolicy politica = widget->sizePolicy();
    // Keeps the widget's other policy settings and only adds height-for-width.
    politica.setHeightForWidth(true);
    widget->setSizePolicy(politica);
    return widget;
}

void sin_iconos(QDialogButtonBox* botones) {
    // An empty QIcon removes the picture from each button in the box.
    for (QAbstractButton* b : botones->buttons()) b->setIcon(QIcon());
}

QFrame* separador(QWidget* parent) {
    auto* linea = new QFrame(parent);
    linea->setObjectName(QStringLiteral("Separador"));
    linea->setFrameShape(QFrame::HLine);
    // A fixed 1-pixel height keeps the rule from growing in a vertical layout.
    linea->setFixedHeight(1);
    linea->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(hex(branding::BORDE)));
    return linea;
}

QLabel* etiqueta_suave(const QString& texto, QWidget* parent) {
    auto* etiqueta = new QLabel(texto, parent);
    etiqueta->setWordWrap(true);
    etiqueta->setStyleSheet(
        QStringLiteral("color: %1; font-size: 12px; background: transparent;").arg(hex(branding::TEXTO_SUAVE)));
    return etiqueta;
}

}  // namespace tessivo::ui
