/*
 * Implements the replaceable dialog object that the screens call for every question, notice and
 * file choice. One process-wide instance lives in a function-local static `unique_ptr`.
 * `dialogos()` reads it and `instalar_dialogos()` swaps it. The base class's virtual methods open
 * Qt message boxes and file dialogs directly. `preguntar` and `confirmar` share one helper that
 * differs only in which button is the default, and `elegir` builds a box of caller-named buttons
 * and maps the pressed one back to its index.
 */
#include "app/ui/dialogos.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace tessivo::ui {

namespace {
// Created on the first call from either `dialogos()` or `instalar_dialogos()`, so both always read
// and write the same slot.
std::unique_ptr<Dialogos>& actual() {
    static std::unique_ptr<Dialogos> instancia = std::make_unique<Dialogos>();
    return instancia;
}
}  // namespace

// A reference taken here and kept across a later `instalar_dialogos` call points at the previous
// object, which then belongs to whoever received it from that call.
Dialogos& dialogos() { return *actual(); }

std::unique_ptr<Dialogos> instalar_dialogos(std::unique_ptr<Dialogos> nuevo) {
    // Moving out leaves the slot null for a moment; the next line refills it before returning, so
    // `dialogos()` never dereferences null.
    auto previo = std::move(actual());
    actual() = nuevo ? std::move(nuevo) : std::make_unique<Dialogos>();
    return previo;
}

namespace {
// Esc is tied to No, so pressing it or closing the box counts as a refusal; only an actual click
// on Yes yields true. Empty texts in `botones` keep Qt's own labels.
bool preguntar_con(QWidget* padre, const QString& titulo, const QString& texto, const Botones& botones,
                   QMessageBox::StandardButton por_defecto) {
    QMessageBox caja(QMessageBox::Question, titulo, texto, QMessageBox::Yes | QMessageBox::No, padre);
    if (!botones.si.isEmpty()) caja.button(QMessageBox::Yes)->setText(botones.si);
    if (!botones.no.isEmpty()) caja.button(QMessageBox::No)->setText(botones.no);
    caja.setDefaultButton(por_defecto);
    caja.setEscapeButton(QMessageBox::No);
    caja.exec();
    return caja.clickedButton() == caja.button(QMessageBox::Yes);
}
}  // namespace

bool Dialogos::preguntar(QWidget* padre, const QString& titulo, const QString& texto, const Botones& botones) {
    // Same box as `confirmar`; only the button Enter presses differs.
    return preguntar_con(padre, titulo, texto, botones, QMessageBox::No);
}

bool Dialogos::confirmar(QWidget* padre, const QString& titulo, const QString& texto, const Botones& botones) {
    return preguntar_con(padre, titulo, texto, botones, QMessageBox::Yes);
}

int Dialogos::elegir(QWidget* padre, const QString& titulo, const QString& texto, const QStringList& opciones,
                     int por_defecto) {
    // NoButton so only the caller's options appear; each is added with ActionRole in list order.
    QMessageBox caja(QMessageBox::Question, titulo, texto, QMessageBox::NoButton, padre);
    QList<QAbstractButton*> botones;
    for (int i = 0; i < opciones.size(); ++i) {
        auto* boton = caja.addButton(opciones[i], QMessageBox::ActionRole);
        botones.append(boton);
        // A `por_defecto` outside 0..size-1 matches no button, so the box gets no explicit
        // default.
        if (i == por_defecto) caja.setDefaultButton(boton);
    }
    caja.exec();
    // `indexOf` gives -1 when the box closed without any of these buttons being pressed; with
    // options {"A","B","C"} and "B" pressed, the result is 1.
    return static_cast<int>(botones.indexOf(caja.clickedButton()));
}

void Dialogos::informar(QWidget* padre, const QString& titulo, const QString& texto) {
    QMessageBox::information(padre, titulo, texto);
}

void Dialogos::advertir(QWidget* padre, const QString& titulo, const QString& texto) {
    QMessageBox::warning(padre, titulo, texto);
}

void Dialogos::error(QWidget* padre, const QString& titulo, const QString& texto) {
    QMessageBox::critical(padre, titulo, texto);
}

QString Dialogos::abrir_archivo(QWidget* padre, const QString& titulo, const QString& carpeta, const QString& filtro) {
    // Each file method forwards to the matching static `QFileDialog` call, which returns an empty
    // string or list when the user cancels.
    return QFileDialog::getOpenFileName(padre, titulo, carpeta, filtro);
}

QStringList Dialogos::abrir_archivos(QWidget* padre, const QString& titulo, const QString& carpeta,
                                     const QString& filtro) {
    return QFileDialog::getOpenFileNames(padre, titulo, carpeta, filtro);
}

QString Dialogos::elegir_carpeta(QWidget* padre, const QString& titulo, const QString& carpeta) {
    return QFileDialog::getExistingDirectory(padre, titulo, carpeta);
}

QString Dialogos::guardar_archivo(QWidget* padre, const QString& titulo, const QString& propuesta,
                                  const QString& filtro) {
    return QFileDialog::getSaveFileName(padre, titulo, propuesta, filtro);
}

}  // namespace tessivo::ui
