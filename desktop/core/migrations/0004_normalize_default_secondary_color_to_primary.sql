UPDATE teams SET secondary_color = color WHERE secondary_color = '#ec4899';
