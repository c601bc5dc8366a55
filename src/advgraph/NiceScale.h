#pragma once
// A value axis that a reader takes in at a glance: its ends and ticks on whole multiples of a
// step of 1, 2, 2.5 or 5 times a power of ten (0, 250, 500 ... rather than 816.5, 1633 ...).
namespace advgraph {

struct NiceScale {
    double min = 0;
    double max = 1;
    double step = 0.2;
    int ticks = 6;  // min, max and the steps between, both ends included
};

// The smallest such axis around [low, high] with at most maxTicks ticks (at least 2). An empty or
// reversed range is taken as the single value low; values that are not finite give 0..1.
NiceScale MakeNiceScale(double low, double high, int maxTicks = 6);

}  // namespace advgraph
