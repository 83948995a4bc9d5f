// Colour-space conversions of single colours (RGB, XYZ, L*u*v*, L*a*b*, LCh, HSV, HSL, CMYK) and small pixel
// helpers.
#pragma once

#include "base/Pixel.h"

#include <cstdint>

// Conventions: RGB, HSV, HSL and CMYK components run 0..1 (H as a fraction of a turn); L runs 0..100;
// LCh hue is in radians [0, 2*pi). Triples are arrays of three components in the space's order,
// CMYK arrays hold four inks C, M, Y, K. Matrices are nine numbers, row by row (first row gives X or R).
// Results are clamped only where noted.

// Linear RGB <-> XYZ through the D65 matrices; X, Y, Z (R, G, B) results clamped to 0..1.
void RGBToXYZ(const double rgb[3], double xyz[3]);
void RGBToXYZ(const float rgb[3], float xyz[3]);
void RGBToXYZ(double r, double g, double b, double& x, double& y, double& z);
void RGBToXYZ(float r, float g, float b, float& x, float& y, float& z);
void XYZToRGB(const double xyz[3], double rgb[3]);
void XYZToRGB(const float xyz[3], float rgb[3]);
void XYZToRGB(double x, double y, double z, double& r, double& g, double& b);
void XYZToRGB(float x, float y, float z, float& r, float& g, float& b);

// L*u*v* with the reference white X = Y = Z = 1. Where a denominator is 0 (black XYZ, L = 0) the
// chromaticity is taken as 0, and LuvToXYZ gives the grey of that lightness.
void RGBToLuv(const double rgb[3], double luv[3]);
void XYZToLuv(const double xyz[3], double luv[3]);
void LuvToXYZ(const double luv[3], double xyz[3]);
void LuvToRGB(const double luv[3], double rgb[3]);

// Gamma-encoded (sRGB curve) RGB <-> XYZ through a given matrix; results clamped to 0..1.
void RGBToXYZWithMatrix(const double rgb[3], double xyz[3], const double matrix[9]);
void RGBToXYZWithMatrix(const float rgb[3], float xyz[3], const float matrix[9]);
void XYZToRGBWithMatrix(const double xyz[3], double rgb[3], const double matrix[9]);
void XYZToRGBWithMatrix(const float xyz[3], float rgb[3], const float matrix[9]);

// Gamma-encoded RGB <-> L*a*b* through the D50 matrices and the white 1, 1, 1 (so white is not a = b = 0).
void RGBToLab(const double rgb[3], double lab[3]);
void RGBToLab(const float rgb[3], float lab[3]);
void LabToRGB(const double lab[3], double rgb[3]);
void LabToRGB(const float lab[3], float rgb[3]);

// XYZ <-> L*a*b* for the given white (Xw, Yw, Zw). L is held to 0..100; X, Y, Z are clamped to 0..1.
void XYZToLab(const double xyz[3], double lab[3], const double white[3]);
void XYZToLab(const float xyz[3], float lab[3], const float white[3]);
void LabToXYZ(const double lab[3], double xyz[3], const double white[3]);
void LabToXYZ(const float lab[3], float xyz[3], const float white[3]);

// L*a*b* (or L*u*v*) <-> LCh.
void LabToLCh(const double lab[3], double lch[3]);
void LChToLab(const double lch[3], double lab[3]);

// RGB <-> CMYK inks. Pure black gives C = M = Y = 0, K = 1.
void RGBToCMYK(const double rgb[3], double cmyk[4]);
void CMYKToRGB(const double cmyk[4], double rgb[3]);

// RGB <-> HSV. HSVToRGB writes nothing when H lies outside [0, 1] (H = 1 reads as 0).
void RGBToHSV(const double rgb[3], double hsv[3]);
void RGBToHSV(const float rgb[3], float hsv[3]);
void RGBToHSV(double r, double g, double b, double& h, double& s, double& v);
void RGBToHSV(float r, float g, float b, float& h, float& s, float& v);
void HSVToRGB(const double hsv[3], double rgb[3]);
void HSVToRGB(const float hsv[3], float rgb[3]);
void HSVToRGB(double h, double s, double v, double& r, double& g, double& b);
void HSVToRGB(float h, float s, float v, float& r, float& g, float& b);

// RGB <-> HSL.
void RGBToHSL(const double rgb[3], double hsl[3]);
void RGBToHSL(const float rgb[3], float hsl[3]);
void HSLToRGB(const double hsl[3], double rgb[3]);
void HSLToRGB(const float hsl[3], float rgb[3]);
double HueToChannel(double p, double q, double t);
float HueToChannel(float p, float q, float t);

// Pixel helpers. Colour samples are located by the pixel's format (after a leading alpha).

// Sets the destination's three colour samples to black (0) when max(c0, min(c1, c2)) > 127 of the
// source's (samples 0..255), else to white (255).
void ContrastingBlackOrWhite(const Pixel<double>& source, Pixel<double>& destination);
// Destination colour sample i = 255 - source colour sample i for three colour samples; alpha untouched.
void InvertColor(const Pixel<double>& source, Pixel<double>& destination);
// Sets alpha, when the pixel has one, to full scale.
void MakeOpaque(Pixel<uint8_t>& pixel);
void MakeOpaque(Pixel<uint16_t>& pixel);
// Scales the intensity channels by x (0..1, held there): v becomes a * v / MAX with a = floor(MAX * x + 0.5).
// RGB: three colour samples; CMYK: four; Lab: L only; Gray and other models: every colour sample.
void DarkenPixel(Pixel<uint8_t>& pixel, double x);
void DarkenPixel(Pixel<uint16_t>& pixel, double x);
