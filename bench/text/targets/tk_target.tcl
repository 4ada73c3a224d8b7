# A Tk text widget that the typing benchmark types into. Commands on standard input, one per line:
# "clear" empties the widget, "get" prints its text as hexadecimal UTF-8 on one line.
wm title . "murmex bench tk"
wm geometry . 640x480+0+0
text .t -undo 0
pack .t -fill both -expand 1
focus -force .t
fconfigure stdin -blocking 0 -encoding utf-8
fconfigure stdout -translation lf -encoding utf-8 -buffering line
proc command {} {
    if {[gets stdin line] < 0} {
        if {[eof stdin]} { exit }
        return
    }
    switch -- $line {
        clear { .t delete 1.0 end; focus -force .t; puts ok }
        get { binary scan [encoding convertto utf-8 [.t get 1.0 end-1c]] H* hex; puts "text $hex" }
    }
}
fileevent stdin readable command
