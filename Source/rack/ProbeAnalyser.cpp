/*
 * Turns a stereo stream into measurements per frame. push fills the mid and side buffers through
 * one shared write index and, whenever they are full, has analyseFrame append one entry each to
 * the band, level and width results. The peak and the not-finite flag are updated per sample
 * instead, so they also cover a tail too short to complete a frame.
 */
#include "rack/ProbeAnalyser.h"

#include <cmath>

namespace
{
// Keeps silence finite in dB.
constexpr double floorPower = 1.0e-15;

// Takes power, not amplitude, hence the factor 10: a power of 1 gives about 0 dB and zero gives
// -150 dB.
double toDecibels (double power) { return 10.0 * std::log10 (power + floorPower); }
} // namespace

std::array<double, ProbeAnalyser::numBands> ProbeAnalyser::getBandCentres()
{
    std::array<double, numBands> centres {};
    for (int t = 0; t < numBands; ++t)
        centres[(size_t) t] = 31.25 * std::pow (2.0, t);
    return centres;
}

ProbeAnalyser::ProbeAnalyser()
{
    const double binsPerHz = frameSize / sampleRate;
    const auto centres = getBandCentres();
    for (size_t t = 0; t < centres.size(); ++t)
    {
        // Each band reaches half an octave either side of its centre, rounded outwards. For 1000
        // Hz that is 707 to 1414 Hz, or bins 60 to 121; the 2000 Hz band starts at bin 120, so
        // neighbours share edge bins. The lower limit of 1 keeps DC out.
        const int lower = juce::jmax (1, (int) std::floor (centres[t] / std::sqrt (2.0) * binsPerHz));
        const int upper = juce::jmin (frameSize / 2 - 1, (int) std::ceil (centres[t] * std::sqrt (2.0) * binsPerHz));
        bins[t] = { lower, upper };
    }
}

void ProbeAnalyser::push (const float* left, const float* right, int numSamples)
{
    for (int i = 0; i < numSamples; ++i)
    {
        const float l = left[i], r = right[i];
        mid[(size_t) writeIndex] = (l + r) * 0.5f;
        side[(size_t) writeIndex] = (l - r) * 0.5f;
        peak = juce::jmax (peak, std::abs (l), std::abs (r));
        if (! std::isfinite (l) || ! std::isfinite (r))
            notFinite = true;

        // The first frame needs 4096 samples and later ones 2048 more each, so 8192 samples give
        // three frames.
        if (++writeIndex == frameSize)
        {
            analyseFrame();
            // Half-overlapping frames: the second half becomes the next frame's first.
            std::copy (mid.begin() + hop, mid.end(), mid.begin());
            std::copy (side.begin() + hop, side.end(), side.begin());
            writeIndex = hop;
        }
    }
}

void ProbeAnalyser::analyseFrame()
{
    std::copy (mid.begin(), mid.end(), work.begin());
    // The transform works in place and needs twice the frame size. Using a copy leaves mid
    // unwindowed for the level sum below.
    std::fill (work.begin() + frameSize, work.end(), 0.0f);
    window.multiplyWithWindowingTable (work.data(), (size_t) frameSize);
    fft.performFrequencyOnlyForwardTransform (work.data());

    // The transform is unscaled, so a steady tone's bin power grows with the square of the frame
    // size.
    constexpr double scale = (double) frameSize * (double) frameSize;
    juce::Array<juce::var> levels;
    for (const auto& [lower, upper] : bins)
    {
        double sum = 0.0;
        for (int k = lower; k <= upper; ++k)
            sum += (double) work[(size_t) k] * (double) work[(size_t) k];
        levels.add (toDecibels (sum / scale));
    }
    bandFrames.add (levels);

    double midSum = 0.0, sideSum = 0.0;
    for (int i = 0; i < frameSize; ++i)
    {
        midSum += (double) mid[(size_t) i] * (double) mid[(size_t) i];
        sideSum += (double) side[(size_t) i] * (double) side[(size_t) i];
    }
    levelFrames.add (toDecibels (midSum / frameSize));
    widthFrames.add (toDecibels (sideSum / frameSize));
}
