/*
 * Simulates one service job. The constructor picks the variables, a repeating cycle of timed
 * stages and the dial range for the job type. Each Step advances the job clock, moves to the stage
 * that time falls in, and computes fresh values through StepPumping or StepRunning. Rates, speeds
 * and densities approach each stage's targets with first-order lags, while volumes and depth add
 * them up over time. Readings carry uniform noise from a generator seeded in the constructor, so
 * one seed always gives the same sequence.
 */
#include "JobModel.h"

#include <algorithm>
#include <cmath>

// Each Stage is {seconds, target, density}; dialMin_ keeps its default 0 for the pump jobs.
JobModel::JobModel(int jobType, std::uint32_t seed) : jobType_(jobType), rng_(seed) {
    switch (jobType) {
        case kJobSlickline:
            vars_ = {{"Depth", "ft", 0}, {"Speed", "ft/min", 1}, {"Tension", "lbs", 2}};
            // Run in to depth, hold, pull out, hold at surface.
            stages_ = {{2700, 200, 0}, {300, 0, 0}, {2160, -250, 0}, {300, 0, 0}};
            dialName_ = "Tension";
            dialMin_ = 0;
            dialMax_ = 5000;
            break;
        case kJobCoiledTubing:
            vars_ = {{"Depth", "ft", 0},        {"Speed", "ft/min", 1}, {"Weight", "lbs", 2},
                     {"CirPressure", "psi", 3}, {"WHP", "psi", 4},      {"Rate", "bpm", 5}};
            stages_ = {{2400, 100, 8.4}, {600, 0, 8.4}, {1800, -120, 8.4}, {300, 0, 8.4}};
            dialName_ = "Weight";
            dialMin_ = -2000;
            dialMax_ = 20000;
            break;
        case kJobPumping:
            vars_ = {{"Pressure", "psi", 0},
                     {"TotalRate", "bpm", 1},
                     {"TotalVolume", "bbl", 2},
                     {"Density", "ppg", 3},
                     {"WHP", "psi", 4}};
            // Pad, then sand stages at rising rate, flush, shut down.
            stages_ = {{300, 10, 8.4},  {600, 25, 9.2}, {900, 40, 10.1},
                       {900, 45, 10.8}, {300, 40, 8.4}, {300, 0, 8.4}};
            dialName_ = "Pressure";
            dialMax_ = 15000;
            break;
        case kJobAcid:
            vars_ = {{"Pressure", "psi", 0},
                     {"Rate", "bpm", 1},
                     {"Volume", "bbl", 2},
                     {"TotalVolume", "bbl", 3},
                     {"Temperature", "degF", 4}};
            stages_ = {{240, 2, 8.4}, {900, 4, 9.3}, {600, 3, 8.4}, {300, 0, 8.4}};
            dialName_ = "Pressure";
            dialMax_ = 10000;
            break;
        default:  // cementing
            vars_ = {{"Pressure", "psi", 0}, {"Rate", "bpm", 1},        {"Density", "ppg", 2},
                     {"Volume", "bbl", 3},   {"TotalVolume", "bbl", 4}, {"WHP", "psi", 5}};
            // Circulate, spacer, lead, tail, drop the plug, displace, bump, shut in.
            stages_ = {{120, 3, 8.4}, {300, 4, 10.5}, {900, 5, 12.8}, {600, 4.5, 15.8},
                       {60, 0, 15.8}, {600, 6, 8.4},  {120, 1, 8.4},  {300, 0, 8.4}};
            dialName_ = "Pressure";
            dialMax_ = 10000;
            break;
    }
    // Sized once here, so values_ always has one entry per variable in vars_ order.
    values_.resize(vars_.size());
}

JobHeader JobModel::MakeHeader(const std::string& serialNumber, const std::string& firmware,
                               const std::string& fpga) const {
    JobHeader h;
    h.serialNumber = serialNumber;
    h.firmwareVersion = firmware;
    h.fpgaVersion = fpga;
    h.jobType = jobType_;
    h.dialName = dialName_;
    h.dialMin = dialMin_;
    h.dialMax = dialMax_;
    h.varCount = static_cast<int>(vars_.size());
    for (std::size_t i = 0; i < vars_.size(); ++i) {
        h.names[i] = vars_[i].name;
        h.units[i] = vars_[i].unit;
        h.variableList[i] = vars_[i].loggerNumber;
        h.palisorData[i] = 0;
    }
    return h;
}

double JobModel::Noise(double amplitude) {
    std::uniform_real_distribution<double> d(-amplitude, amplitude);
    return d(rng_);
}

const JobModel::Stage& JobModel::CurrentStage() {
    // Skips as many stages as the elapsed time covers, moving stageStart_ by whole stage lengths
    // so no time is lost. For slickline at clock 3100 s it passes stage 0 (2700 s) and stage 1
    // (300 s), landing in stage 2 with 100 s gone, and it wraps to stage 0 after the last.
    while (clock_ - stageStart_ >= stages_[stage_].seconds) {
        stageStart_ += stages_[stage_].seconds;
        stage_ = (stage_ + 1) % stages_.size();
        stageVolume_ = 0;
    }
    return stages_[stage_];
}

void JobModel::StepPumping(double dt, bool cement) {
    const Stage& s = CurrentStage();
    // Pumps follow a new rate within some ten seconds.
    const double lag = 1.0 - std::exp(-dt / 10.0);
    rate_ += (s.target - rate_) * lag;
    density_ += (s.density - density_) * (1.0 - std::exp(-dt / 30.0));
    // bpm times seconds over 60 gives barrels; 40 bpm for 1 s adds about 0.67 bbl.
    stageVolume_ += rate_ * dt / 60.0;
    totalVolume_ += rate_ * dt / 60.0;
    // Pumps that are shut down read zero, not noise.
    const double rate = s.target == 0 && rate_ < 0.05 ? 0.0 : std::max(0.0, rate_ + Noise(0.04));
    // Cementing at 1 bpm with 8.4 ppg fluid gives 90 psi here, then 130 psi after the 40 added
    // below, before noise.
    double pressure = (cement ? 90.0 : 55.0) * std::pow(rate, cement ? 1.6 : 1.45) + (density_ - 8.4) * 120.0;
    // Stage 6 of the cementing list is the 120 s stage at 1 bpm; pressure climbs by up to 1500 psi
    // over its first 60 s.
    if (cement && stage_ == 6)
        pressure += 1500.0 * std::min(1.0, (clock_ - stageStart_) / 60.0);  // plug bump
    pressure = std::max(0.0, pressure + 40.0 + Noise(15));
    const double whp = std::max(0.0, pressure * 0.85 + Noise(10));
    if (jobType_ == kJobPumping) {
        values_ = {pressure, rate, totalVolume_, density_ + Noise(0.02), whp};
    } else if (jobType_ == kJobAcid) {
        // Acid temperature falls 0.01 degF per second while pumping and rises 0.005 when stopped,
        // within 60 to 90.
        temperature_ += (rate > 0 ? -0.01 : 0.005) * dt;
        temperature_ = std::clamp(temperature_, 60.0, 90.0);
        values_ = {pressure, rate, stageVolume_, totalVolume_, temperature_ + Noise(0.2)};
    } else {
        values_ = {pressure, rate, density_ + Noise(0.02), stageVolume_, totalVolume_, whp};
    }
}

void JobModel::StepRunning(double dt, bool coil) {
    const Stage& s = CurrentStage();
    speed_ += (s.target - speed_) * (1.0 - std::exp(-dt / 8.0));
    depth_ = std::max(0.0, depth_ + speed_ * dt / 60.0);
    // Depth is clamped at the surface, and a negative speed there is cleared so the string does
    // not keep pulling out.
    if (depth_ == 0 && speed_ < 0) speed_ = 0;  // back at surface
    const bool still = s.target == 0 && std::fabs(speed_) < 0.5;
    const double speed = still ? 0 : speed_ + Noise(1.5);
    if (coil) {
        // Running in, the string is lighter than its weight (drag); pulling out, heavier.
        const double drag = speed_ > 0 ? -0.35 : (speed_ < 0 ? 0.4 : 0.0);
        // Running in at 100 ft/min at 5000 ft: 1.9 × 5000 × 0.65 − 800 = 5375 lbs.
        const double weight = 1.9 * depth_ * (1.0 + drag * std::min(1.0, std::fabs(speed_) / 100.0)) - 800;
        const double rate = std::max(0.0, 1.5 + Noise(0.05));
        const double circ = 1800 + 0.08 * depth_ + Noise(20);
        values_ = {depth_, speed, weight + Noise(30), circ, 350 + Noise(8), rate};
    } else {
        const double friction = speed_ > 0 ? -60.0 : (speed_ < 0 ? 120.0 : 0.0);
        // Standing still at 9000 ft: 400 + 0.12 × 9000 = 1480 lbs.
        const double tension = 400 + 0.12 * depth_ + friction * std::min(1.0, std::fabs(speed_) / 200.0);
        values_ = {depth_, speed, std::max(0.0, tension + Noise(6))};
    }
}

const std::vector<double>& JobModel::Step(double dtSeconds) {
    clock_ += dtSeconds;
    // Pumping and acid share the non-cement formulas; any other job type runs as cementing.
    switch (jobType_) {
        case kJobSlickline:
            StepRunning(dtSeconds, false);
            break;
        case kJobCoiledTubing:
            StepRunning(dtSeconds, true);
            break;
        case kJobPumping:
        case kJobAcid:
            StepPumping(dtSeconds, false);
            break;
        default:
            StepPumping(dtSeconds, true);
            break;
    }
    return values_;
}
