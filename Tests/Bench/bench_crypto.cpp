// Benchmarks of the cryptography module. The benchmarks themselves live in
// the files of bench_crypto/ beside this one; main comes from benchmark_main.
