function loadkvf_floor_benchmarks()
  % Every case of loadkvf against the host's strict floor, in one run:
  % 4096 by 4096 (LF and CRLF), a 640-by-480 frame called in a loop, 50
  % different frames of 640 by 480 over dir, and 16 by 16 in 2000 calls.
  %
  %   loadkvf_floor_benchmarks()
  loadkvf_octave_benchmark(4096);
  loadkvf_octave_benchmark(640, 480);
  loadkvf_frames_benchmark(640, 480, 50);
  loadkvf_octave_benchmark(16, 16, 2000);
end
