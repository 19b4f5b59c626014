#pragma once

#include <QString>

namespace tessivo {

// "1 día", "3 días": the number followed by the word that agrees with it.
inline QString cantidad(qint64 n, const QString& singular, const QString& plural) {
    return QString::number(n) + QLatin1Char(' ') + (n == 1 || n == -1 ? singular : plural);
}

}  // namespace tessivo
