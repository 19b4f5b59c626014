#pragma once
// Program log: one UTF-8 file per month under logs_dir() plus standard output
// when the process has one. Lines look like
//   2026-07-12 10:31:05,123 INFO    main: Aplicacion iniciada
// Until configurar_log() runs, messages are dropped.
#include <QDateTime>
#include <QString>

#include <functional>

namespace tessivo::log {

// Opens logs/tessivo_YYYYMM.log (the month of the call) for appending.
// Returns the file path. The first line of a later month opens that month's
// file: a program running at midnight of the last day changes files then.
QString configurar_log(bool con_consola = true);
// Closes the sinks (tests switch data folders between cases).
void cerrar_log();

// The clock that stamps each line, and so picks its monthly file. Tests put
// a fixed time here; an empty function restores the system clock.
void fijar_reloj(std::function<QDateTime()> reloj);

void info(const char* logger, const QString& mensaje);
void warning(const char* logger, const QString& mensaje);
void error(const char* logger, const QString& mensaje);
void critical(const char* logger, const QString& mensaje);

}  // namespace tessivo::log
