on run argv
	set failed to {}
	set targets to {}
	repeat with itemPath in argv
		try
			set end of targets to (POSIX file (contents of itemPath) as alias)
		on error message
			set end of failed to (contents of itemPath) & tab & message
		end try
	end repeat
	try
		if targets is not {} then tell application "Finder" to delete targets
	on error
		repeat with itemPath in argv
			try
				set target to (POSIX file (contents of itemPath) as alias)
				try
					tell application "Finder" to delete target
				on error message
					set end of failed to (contents of itemPath) & tab & message
				end try
			end try
		end repeat
	end try
	set AppleScript's text item delimiters to linefeed
	return failed as text
end run