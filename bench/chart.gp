# Two panels: whole-process medians on the 2032 x 32767 mixed image, and the
# pair-by-pair ratios on the 33 MB images (to the exact floor; the 640 x 200
# run to /bin/true), on one and on several processors.
# gnuplot -e "datafile='chart.dat'; ratiofile='ratios.dat'; processors=N; stamp='WHEN, WHAT'; outfile='performance.png'" chart.gp
set terminal pngcairo size 1500,520 font ",11"
set output outfile
set multiplot layout 1,2 title stamp
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.8 border -1
set grid ytics
set key top left
set xtics nomirror

set title "2032 x 32767 mixed image: whole-process median (ms, log scale)"
set logscale y
set yrange [1:*]
set ylabel "milliseconds"
set xtics font ",10"
plot datafile using 2:xtic(1) title "bitmap to PCX", '' using 3 title "PCX to bitmap"

set title "time / exact floor on 4064 x 65535, time / true on 640 x 200 (pair-by-pair medians)"
unset logscale y
set yrange [0:*]
set ylabel "x floor"
set xtics font ",11"
set xtics rotate by -30 offset -1,0
plot ratiofile using 2:xtic(1) title "one processor", \
     '' using 3 title sprintf("%d processors", processors), \
     1 with lines lt -1 notitle
unset multiplot
