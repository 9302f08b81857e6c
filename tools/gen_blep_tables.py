#!/usr/bin/env python3
"""Writes dsp/tables/KST_BlepTables.cpp: the band-limited step and ramp correction tables of the
analog oscillator.

Usage: gen_blep_tables.py [OUTPUT.cpp]     (python3 standard library only)

The tables live on a grid of 1/64 sample: 72 taps x 64 phases = 4608 entries.

  h   the derivative of the band-limited step, designed at 64x the host rate: a Kaiser
      windowed sinc (cut-off 0.9 of the host Nyquist frequency, transition 0.8 .. 1.0),
      made minimum phase by the cepstrum method so that its energy comes early, then
      delayed (by whole grid steps plus a two-point blend) until its centre of mass lies at
      exactly 256 grid steps, i.e. 4 samples. Normalised to unity gain at DC.
  B   the band-limited step, B(e) = h(0) + ... + h(e - 1); B(0) = 0, B(4607) = 1.
  K   K(e) = B(e) - u(e) with the ideal step u jumping at e = 256 (tap 4).
  D   D(e) = B(e + 1) - B(e), so D(4607) = 0.
  R   R(e) = (B(0) + ... + B(e)) / 64 - max(0, e - 256) / 64 for e = 0 .. 4544; because the
      centre of mass of h is 256, R(4544) is 0.

Run once and commit the output; the output only depends on the constants below.
"""

import cmath
import math
import sys

PHASES = 64
TAPS = 72
STEP_SIZE = PHASES * TAPS          # 4608
RAMP_SIZE = STEP_SIZE - 63         # 4545
JUMP = 4 * PHASES                  # ideal jump at tap 4

CUTOFF = 0.9 / (2.0 * PHASES)      # cycles per grid step: 0.9 of the host Nyquist frequency
ATTENUATION_DB = 96.0
PROTOTYPE_LENGTH = 4097            # odd, so the prototype is symmetric about a grid point
FFT_SIZE = 1 << 16
LOG_FLOOR = 1.0e-9                 # about -180 dB: keeps the logarithm finite at spectral zeros


def bessel_i0(x):
    total, term, k = 1.0, 1.0, 1
    while term > 1.0e-20 * total:
        term *= (x / (2.0 * k)) ** 2
        total += term
        k += 1
    return total


def fft(values, inverse=False):
    """Iterative radix-2 FFT of a list of complex numbers (length a power of two)."""
    n = len(values)
    a = list(values)
    j = 0
    for i in range(1, n):
        bit = n >> 1
        while j & bit:
            j ^= bit
            bit >>= 1
        j |= bit
        if i < j:
            a[i], a[j] = a[j], a[i]
    sign = 1.0 if inverse else -1.0
    length = 2
    while length <= n:
        half = length >> 1
        w_step = cmath.exp(complex(0.0, sign * 2.0 * math.pi / length))
        twiddles = [1.0 + 0.0j] * half
        for k in range(1, half):
            twiddles[k] = twiddles[k - 1] * w_step
        for start in range(0, n, length):
            for k in range(half):
                u = a[start + k]
                v = a[start + k + half] * twiddles[k]
                a[start + k] = u + v
                a[start + k + half] = u - v
        length <<= 1
    if inverse:
        a = [x / n for x in a]
    return a


def kaiser_prototype():
    beta = 0.1102 * (ATTENUATION_DB - 8.7)
    centre = (PROTOTYPE_LENGTH - 1) / 2.0
    norm = bessel_i0(beta)
    taps = []
    for n in range(PROTOTYPE_LENGTH):
        t = n - centre
        sinc = 2.0 * CUTOFF if t == 0 else math.sin(2.0 * math.pi * CUTOFF * t) / (math.pi * t)
        r = t / centre
        taps.append(sinc * bessel_i0(beta * math.sqrt(max(0.0, 1.0 - r * r))) / norm)
    total = sum(taps)
    return [x / total for x in taps]


def minimum_phase(taps):
    spectrum = fft([complex(x, 0.0) for x in taps] + [0j] * (FFT_SIZE - len(taps)))
    log_magnitude = [complex(math.log(max(abs(x), LOG_FLOOR)), 0.0) for x in spectrum]
    cepstrum = fft(log_magnitude, inverse=True)
    half = FFT_SIZE // 2
    folded = [cepstrum[0]] + [2.0 * c for c in cepstrum[1:half]] + [cepstrum[half]] + [0j] * (half - 1)
    spectrum = [cmath.exp(x) for x in fft(folded)]
    return [x.real for x in fft(spectrum, inverse=True)]


def centre_of_mass(taps):
    return sum(n * x for n, x in enumerate(taps)) / sum(taps)


def design_derivative():
    h = minimum_phase(kaiser_prototype())[:STEP_SIZE - 1]
    total = sum(h)
    h = [x / total for x in h]
    shift = JUMP - centre_of_mass(h)
    if shift < 0.0:
        sys.exit("gen_blep_tables: the minimum-phase step lies later than tap 4")
    whole = int(math.floor(shift))
    blend = shift - whole
    # A delay of whole + blend grid steps: whole steps of zeros and a two-point blend for the
    # rest, which moves the centre of mass linearly and keeps the gain at DC.
    delayed = [0.0] * (STEP_SIZE - 1)
    for n, x in enumerate(h):
        if n + whole < len(delayed):
            delayed[n + whole] += (1.0 - blend) * x
        if n + whole + 1 < len(delayed):
            delayed[n + whole + 1] += blend * x
    total = sum(delayed)
    return [x / total for x in delayed]


def build_tables():
    h = design_derivative()
    step = [0.0] * STEP_SIZE
    for e in range(1, STEP_SIZE):
        step[e] = step[e - 1] + h[e - 1]
    # The running sum ends at 1 up to rounding; pin it so the last entry has no residual.
    step[STEP_SIZE - 1] = 1.0
    residual = [step[e] - (1.0 if e >= JUMP else 0.0) for e in range(STEP_SIZE)]
    slope = [step[e + 1] - step[e] for e in range(STEP_SIZE - 1)] + [0.0]
    ramp = []
    running = 0.0
    for e in range(RAMP_SIZE):
        running += step[e]
        ramp.append(running / PHASES - max(0, e - JUMP) / PHASES)
    return residual, slope, ramp


def format_floats(values):
    lines = []
    for start in range(0, len(values), 6):
        chunk = values[start:start + 6]
        lines.append("    " + ", ".join("%.9ef" % v for v in chunk) + ",")
    return "\n".join(lines)


def main():
    output = sys.argv[1] if len(sys.argv) > 1 else "dsp/tables/KST_BlepTables.cpp"
    residual, slope, ramp = build_tables()
    pairs = []
    for k, d in zip(residual, slope):
        pairs.extend((k, d))
    text = (
        "// Generated by tools/gen_blep_tables.py; do not edit. Re-run the generator instead.\n"
        "#include \"dsp/tables/KST_BlepTables.h\"\n\n"
        "namespace kst::blep\n{\n"
        "// Pairs (K, D) per grid entry.\n"
        "const float stepTable[2 * stepTableSize] = {\n" + format_floats(pairs) + "\n};\n\n"
        "const float rampTable[rampTableSize] = {\n" + format_floats(ramp) + "\n};\n"
        "}\n"
    )
    with open(output, "w", encoding="ascii", newline="\n") as f:
        f.write(text)


if __name__ == "__main__":
    main()
