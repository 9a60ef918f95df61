# Bar chart of whole-process medians on the 2032 x 32767 mixed image.
# gnuplot -e "datafile='chart.dat'; outfile='performance.png'" chart.gp
set terminal pngcairo size 900,480 font ",11"
set output outfile
set title "2032 x 32767 mixed image: whole-process median (ms, log scale)"
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.8 border -1
set logscale y
set yrange [1:*]
set ylabel "milliseconds"
set grid ytics
set key top left
set xtics nomirror
plot datafile using 2:xtic(1) title "bitmap to PCX", '' using 3 title "PCX to bitmap"
