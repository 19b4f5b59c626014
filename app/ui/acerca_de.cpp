/*
 * Builds the About dialog and a clickable developer badge, both showing a logo from logotipo,
 * which falls back to styled brand text when no image loads. While the pointer is over the badge,
 * its card gets a "resaltado" property and the link gets an accent color; a left-click release
 * inside the badge opens the site. The dialog stacks the title, version, description, separator,
 * credit line, logo and link above a button box. The badge, the link and the button all open the
 * site through abrir_sitio.
 */
#include "app/ui/acerca_de.h"

#include "app/branding.h"
#include "app/config.h"
#include "app/creditos.h"
#include "app/ui/widgets.h"

#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace tessivo::ui {

namespace {

QString hex(const char* color) { return QString::fromLatin1(color); }

// The site text is HTML-escaped and used as both the href and the visible text, in the brand blue
// with no underline.
QString enlace_html(const QString& sitio) {
    return QStringLiteral("<a href=\"%1\" style=\"color: %2; text-decoration: none;\">%1</a>")
        .arg(sitio.toHtmlEscaped(), hex(branding::AZUL_QUORVEX));
}

}  // namespace

// Always opens the configured SITIO_WEB, whatever text or href the caller shows.
void abrir_sitio() { QDesktopServices::openUrl(QUrl(QString::fromUtf8(creditos::SITIO_WEB))); }

// The label is owned by parent. An empty carpeta_iconos uses ruta_logo's default lookup. The image
// is scaled to height alto, keeping its aspect ratio; with no path, or a pixmap that fails to
// load, the text fallback below is used.
QLabel* logotipo(int alto, QWidget* parent, const QString& carpeta_iconos) {
    auto* etiqueta = new QLabel(parent);
    etiqueta->setObjectName(QStringLiteral("Logotipo"));
    etiqueta->setStyleSheet(QStringLiteral("background: transparent;"));
    const auto ruta = carpeta_iconos.isEmpty() ? creditos::ruta_logo() : creditos::ruta_logo(carpeta_iconos);
    if (ruta) {
        const QPixmap imagen(*ruta);
        if (!imagen.isNull()) {
            etiqueta->setPixmap(imagen.scaledToHeight(alto, Qt::SmoothTransformation));
            return etiqueta;
        }
    }
    // Typographic fallback: the short brand at the full height, the
    // descriptor words at 62 % of it.
    const int chico = alto * 62 / 100;
    // Integer arithmetic: alto 24 gives 24*62/100 = 14 px for the descriptor, and alto 17 gives 10
    // px.
    etiqueta->setTextFormat(Qt::RichText);
    etiqueta->setText(
        QStringLiteral(
            "<span style=\"color: %1; font-size: %2px; font-weight: 800; letter-spacing: -0.5px;\">%3</span>"
            "&nbsp;<span style=\"color: %1; font-size: %4px; font-weight: 600; letter-spacing: 0.5px;\">%5</span>")
            .arg(hex(branding::AZUL_QUORVEX))
            .arg(alto)
            .arg(QString::fromUtf8(creditos::MARCA_CORTA).toHtmlEscaped())
            .arg(chico)
            .arg(QString::fromUtf8(creditos::DESCRIPTOR).toHtmlEscaped()));
    return etiqueta;
}

// ---------------------------------------------------------------- SelloQuorvex

SelloQuorvex::SelloQuorvex(QWidget* parent) : QFrame(parent) {
    // The style sheet selects the badge by this object name.
    setObjectName(QStringLiteral("SelloQuorvex"));
    setCursor(Qt::PointingHandCursor);
    setToolTip(QString::fromUtf8(creditos::DESARROLLADOR) + QStringLiteral(" — ") +
               QString::fromUtf8(creditos::SITIO_WEB));

    auto* columna = new QVBoxLayout(this);
    columna->setContentsMargins(12, 10, 12, 12);
    columna->setSpacing(6);

    auto* leyenda = new QLabel(QStringLiteral("Desarrollado por"), this);
    leyenda->setObjectName(QStringLiteral("LeyendaCredito"));
    leyenda->setAlignment(Qt::AlignCenter);
    columna->addWidget(leyenda);

    m_tarjeta = new QFrame(this);
    m_tarjeta->setObjectName(QStringLiteral("TarjetaLogo"));
    // Starts as "false", the same string form that resaltar writes, so the card's un-highlighted
    // style matches from the first paint.
    m_tarjeta->setProperty("resaltado", QStringLiteral("false"));
    auto* fila = new QHBoxLayout(m_tarjeta);
    fila->setContentsMargins(10, 7, 10, 7);
    fila->addStretch(1);
    // The stretches on both sides keep the 17 px logo centred in the card.
    fila->addWidget(logotipo(17, m_tarjeta));
    fila->addStretch(1);
    columna->addWidget(m_tarjeta);

    m_enlace = new QLabel(creditos::sitio_sin_esquema(), this);
    m_enlace->setObjectName(QStringLiteral("EnlaceCredito"));
    m_enlace->setAlignment(Qt::AlignCenter);
    columna->addWidget(m_enlace);
}

// A style sheet does not react on its own to a changed dynamic property, so the card is passed to
// repulir right after the change. Clearing the link's sheet lets the normal color come back.
void SelloQuorvex::resaltar(bool si) {
    m_tarjeta->setProperty("resaltado", si ? QStringLiteral("true") : QStringLiteral("false"));
    repulir(m_tarjeta);
    m_enlace->setStyleSheet(si ? QStringLiteral("color: %1;").arg(hex(branding::AMBAR)) : QString());
}

void SelloQuorvex::enterEvent(QEnterEvent* evento) {
    resaltar(true);
    QFrame::enterEvent(evento);
}

void SelloQuorvex::leaveEvent(QEvent* evento) {
    resaltar(false);
    QFrame::leaveEvent(evento);
}

void SelloQuorvex::mouseReleaseEvent(QMouseEvent* evento) {
    // Opens the site only if the release lands inside the badge, so dragging out before releasing
    // cancels, as with a button.
    if (evento->button() == Qt::LeftButton && rect().contains(evento->position().toPoint())) abrir_sitio();
    QFrame::mouseReleaseEvent(evento);
}

// ---------------------------------------------------------------- DialogoAcercaDe

DialogoAcercaDe::DialogoAcercaDe(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Acerca de"));
    setMinimumWidth(460);
    auto* columna = new QVBoxLayout(this);
    columna->setContentsMargins(24, 22, 24, 18);
    columna->setSpacing(14);

    auto* titulo = new QLabel(QStringLiteral("Envío Tessivo"), this);
    titulo->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: 700; color: %1;").arg(hex(branding::VINO)));
    columna->addWidget(titulo);
    auto* version = new QLabel(QStringLiteral("Versión ") + QString::fromUtf8(VERSION), this);
    version->setStyleSheet(QStringLiteral("color: %1;").arg(hex(branding::TEXTO_SUAVE)));
    columna->addWidget(version);
    auto* descripcion = new QLabel(
        QStringLiteral("Envío de correos corporativos con plantillas, emparejamiento automático por RFC de constancias "
                       "y opiniones de cumplimiento, validación de vigencia e historial exportable."),
        this);
    descripcion->setWordWrap(true);
    columna->addWidget(descripcion);

    columna->addWidget(separador(this));

    columna->addWidget(new QLabel(creditos::leyenda(), this));
    auto* fila_logo = new QHBoxLayout;
    fila_logo->addWidget(logotipo(24, this));
    fila_logo->addStretch(1);
    columna->addLayout(fila_logo);

    auto* enlace = new QLabel(enlace_html(QString::fromUtf8(creditos::SITIO_WEB)), this);
    enlace->setObjectName(QStringLiteral("EnlaceSitio"));
    enlace->setTextFormat(Qt::RichText);
    enlace->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    // Opened through the same door as the button, so the address is the
    // configured one whatever the label shows.
    connect(enlace, &QLabel::linkActivated, this, [] { abrir_sitio(); });
    columna->addWidget(enlace);
    // The stretch keeps the buttons at the bottom when the dialog is taller than its contents.
    columna->addStretch(1);

    auto* botones = new QDialogButtonBox(this);
    // Named before it joins the box: the style sheet picks the look by name at polish time.
    auto* visitar = new QPushButton(QStringLiteral("Visitar el sitio"));
    visitar->setObjectName(QStringLiteral("Primario"));
    botones->addButton(visitar, QDialogButtonBox::ActionRole);
    connect(visitar, &QPushButton::clicked, this, [] { abrir_sitio(); });
    auto* cerrar = botones->addButton(QDialogButtonBox::Close);
    cerrar->setText(QStringLiteral("Cerrar"));
    // Clears the standard icon that some styles put on a Close button.
    cerrar->setIcon(QIcon());
    // The Close button has the reject role, so clicking it emits rejected and the dialog closes
    // through reject.
    connect(botones, &QDialogButtonBox::rejected, this, &QDialog::reject);
    columna->addWidget(botones);
}

}  // namespace tessivo::ui
