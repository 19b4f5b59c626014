#pragma once
// Measuring on a shared machine: the baseline and the measured work run in
// the same process, in alternating order round after round, so that a
// neighbour's build slows both alike; each figure is reported as
// min/median/max over the rounds, which shows how noisy the machine was.
#include <malloc.h>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

namespace tessivo::bench {

inline constexpr int RONDAS = 5;

struct Tres {
    double min = 0, mediana = 0, max = 0;
};

inline Tres tres(std::vector<double> v) {
    if (v.empty()) return {};
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2], v.back()};
}

inline void imprimir(const char* que, const std::vector<double>& v, const char* unidad) {
    const Tres t = tres(v);
    std::printf("  %-44s min %8.2f  mediana %8.2f  max %8.2f %s\n", que, t.min, t.mediana, t.max, unidad);
}

inline double cpu_segundos() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

inline double reloj_segundos() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// A field of /proc/self/status in MB ("VmRSS", "VmHWM").
inline double estado_mb(const char* campo) {
    std::ifstream f("/proc/self/status");
    std::string linea;
    const std::string clave = std::string(campo) + ":";
    while (std::getline(f, linea))
        if (linea.rfind(clave, 0) == 0) return std::stod(linea.substr(clave.size())) / 1024.0;
    return 0;
}

// The machine's load average ("0.52 0.58 0.59 ..."), for the figures' context.
inline std::string carga() {
    std::ifstream f("/proc/loadavg");
    std::string linea;
    std::getline(f, linea);
    return linea + "\n";
}

// Gives back what earlier work freed and restarts the peak, so that the next
// run's peak is its own; returns the resident size it starts from.
inline double reiniciar_pico() {
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    return estado_mb("VmRSS");
}

}  // namespace tessivo::bench
