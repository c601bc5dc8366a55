#pragma once
// Simulated measurements of a service job: the variables a logger set up for the job type and
// values that move as a real job does (rates follow the job's stages, volumes add up, pressure
// follows rate and fluid density, depth and tension follow the running speed).
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "jobdata/JobHeader.h"

class JobModel {
public:
    JobModel(int jobType, std::uint32_t seed);

    int JobType() const { return jobType_; }
    // The header a logger sends for this job (names, units, logger numbers, dial).
    JobHeader MakeHeader(const std::string& serialNumber, const std::string& firmware,
                         const std::string& fpga) const;
    std::size_t VariableCount() const { return vars_.size(); }
    // The logger's number of variable i (the index the configuration service's commands use).
    int LoggerNumber(std::size_t i) const { return vars_[i].loggerNumber; }
    // Advances the job by dtSeconds and returns the values of every variable.
    const std::vector<double>& Step(double dtSeconds);

private:
    struct Variable {
        const char* name;
        const char* unit;
        int loggerNumber;
    };
    struct Stage {
        double seconds;
        double target;   // rate in bpm, or running speed in ft/min
        double density;  // ppg
    };
    double Noise(double amplitude);
    const Stage& CurrentStage();
    void StepPumping(double dt, bool cement);
    void StepRunning(double dt, bool coil);

    int jobType_;
    std::mt19937 rng_;
    std::vector<Variable> vars_;
    std::vector<Stage> stages_;
    const char* dialName_ = "Pressure";
    double dialMin_ = 0, dialMax_ = 10000;

    double clock_ = 0;  // job time in seconds
    std::size_t stage_ = 0;
    double stageStart_ = 0;
    double rate_ = 0;  // bpm
    double density_ = 8.4;
    double stageVolume_ = 0;   // bbl
    double totalVolume_ = 0;   // bbl
    double speed_ = 0;         // ft/min, positive running in
    double depth_ = 0;         // ft
    double temperature_ = 78;  // degF
    std::vector<double> values_;
};
