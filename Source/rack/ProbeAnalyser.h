#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <vector>

/** Measures a stereo stream at 48 kHz in half-overlapping frames of 4096
    samples: ten octave bands of the mid signal (Hann-windowed FFT), the mid
    level and the side level of each frame in dB, the peak, and whether any
    sample was not finite. Message thread (offline work). */
class ProbeAnalyser
{
public:
    static constexpr int fftOrder = 12;
    static constexpr int frameSize = 1 << fftOrder;
    static constexpr int hop = frameSize / 2;
    static constexpr int numBands = 10;
    static constexpr double sampleRate = 48000.0;

    ProbeAnalyser();

    /** The band centres in Hz: 31.25 Hz doubled nine times. */
    static std::array<double, numBands> getBandCentres();

    void push (const float* left, const float* right, int numSamples);

    /** Arrays of band levels, one per frame. */
    juce::var getBandFrames() const { return juce::var (bandFrames); }
    juce::var getLevelFrames() const { return juce::var (levelFrames); }
    juce::var getWidthFrames() const { return juce::var (widthFrames); }
    int getNumFrames() const noexcept { return levelFrames.size(); }

    float getPeak() const noexcept { return peak; }
    bool isNotFinite() const noexcept { return notFinite; }

private:
    void analyseFrame();

    juce::dsp::FFT fft { fftOrder };
    juce::dsp::WindowingFunction<float> window { (size_t) frameSize, juce::dsp::WindowingFunction<float>::hann, true };
    std::vector<float> mid = std::vector<float> ((size_t) frameSize);
    std::vector<float> side = std::vector<float> ((size_t) frameSize);
    std::vector<float> work = std::vector<float> ((size_t) frameSize * 2);
    std::array<std::pair<int, int>, numBands> bins {};
    int writeIndex = 0;
    float peak = 0.0f;
    bool notFinite = false;
    juce::Array<juce::var> bandFrames, levelFrames, widthFrames;
};
